// Whether a circuit's loaded equations determine every unknown.
//
// The equations of a part of the circuit that nothing ties to ground, or to
// the rest, through elements that carry current leave something free: a
// common shift of the part's node voltages changes no equation (a floating
// ring of resistors, a loop seen only by a controlled source's sensing
// input), or the part's node equations add up to nothing (every current of
// an island stays inside it but a source's, which then has no solution).
// Either makes the matrix singular, whatever the rounding of the
// elimination leaves in its last pivot.
//
// The parts come from the structure of the loaded matrix: two equations are
// joined where each has an entry in the other's column (an element carrying
// current between two nodes stamps both; a controlled source's sensing input
// stamps the output's rows alone). Their numbers decide: the sums of each
// part's entries are compared with the rounding of what was summed.
#pragma once

struct EngineCircuit;

// Accumulates the sums over one visit of the loaded matrix's elements (see
// DETvisit) and answers, after it, with the first node (in equation order)
// of a part the equations leave undetermined.
class DeterminacyCheck {
 public:
  // For a circuit whose matrix is loaded and not yet factored. Throws
  // std::bad_alloc.
  explicit DeterminacyCheck(EngineCircuit* circuit);
  ~DeterminacyCheck();
  DeterminacyCheck(const DeterminacyCheck&) = delete;
  DeterminacyCheck& operator=(const DeterminacyCheck&) = delete;

  // One nonzero element of the loaded matrix (both indexes in 1..size).
  void add(int row, int column, double value);
  // After every element has been added: the first equation whose row or
  // column holds only zeros, else the equation number of the first node of
  // an undetermined part, else 0. May visit the matrix again (when
  // its structure is not symmetric). Throws std::bad_alloc.
  int undeterminedNode();

 private:
  struct Data;
  Data* d_;
};

// The visit of one element for MATvisitRows, with a DeterminacyCheck as
// context.
void DETvisit(double* slot, int row, int column, void* context);

// The first equation (in equation order) that has no row in the matrix, or
// 0. No device reaches such a node with an element (only a current source
// touches it, which loads the right-hand side alone): nothing determines its
// voltage. The analyses that apply initial conditions give every node its
// diagonal first, and the factorisation finds it zero; the others would
// solve the rest of the system and leave the node's entry as it was.
[[nodiscard]] int CKTequationOutsideMatrix(EngineCircuit* circuit);

// The check of the loaded, unfactored matrix in one visit: as
// DeterminacyCheck::undeterminedNode, or -1 when there is no memory for it.
[[nodiscard]] int CKTundeterminedPart(EngineCircuit* circuit);
