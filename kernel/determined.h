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
// part's entries are compared with the rounding of what was summed and of
// the part's own entries (those of other parts' rows and columns are not
// its rounding); a part that no element carrying current between two nodes
// reaches holds only stamps that cancelled, and is compared with the
// rounding of the circuit's typical row as well. Where
// no part alone is free, parts whose sums in one row or column are not zero
// are joined and asked again (a source whose output is one of its sensing
// terminals).
#pragma once

struct EngineCircuit;

// The first equation (in equation order) that has no row in the matrix, or
// 0. No device reaches such a node with an element (only a current source
// touches it, which loads the right-hand side alone): nothing determines its
// voltage. The analyses that apply initial conditions give every node its
// diagonal first, and the factorisation finds it zero; the others would
// solve the rest of the system and leave the node's entry as it was.
[[nodiscard]] int CKTequationOutsideMatrix(EngineCircuit* circuit);

// The check of the loaded, unfactored matrix: the first equation whose row
// or column holds only zeros, else the first node (in equation order) of a
// part the equations leave free, else 0; -1 when there is no memory for it.
// One visit of the matrix's elements; where some entry has no mirror, a
// visit of the rows that hold such entries (and of the rows beside a column
// whose entries lie in two parts), and a second visit of every element only
// where such an entry lies above the diagonal.
[[nodiscard]] int CKTundeterminedPart(EngineCircuit* circuit);

// The check of CKTundeterminedPart made over a visit of the loaded matrix
// that another check makes anyway: each element of the visit is added, and
// the answer asked after it.
class DeterminacyCheck {
 public:
  // Throws std::bad_alloc. With `mirrorsLikelyMissing`, the sums that
  // only entries without their mirror need are made in the same visit;
  // otherwise in a second visit where such an entry is found.
  DeterminacyCheck(EngineCircuit* circuit, bool mirrorsLikelyMissing);
  ~DeterminacyCheck();
  DeterminacyCheck(const DeterminacyCheck&) = delete;
  DeterminacyCheck& operator=(const DeterminacyCheck&) = delete;

  // One element of the loaded matrix (zeros are passed over).
  void add(int row, int column, double value);
  // After every element has been added: as CKTundeterminedPart. May visit
  // the matrix again. Throws std::bad_alloc.
  int undeterminedNode();

 private:
  struct Data;
  Data* d_;
};
