// The pole-zero circuits of the roots test, shared with the pole-zero
// benchmark: RC and RLC ladders and transistor stages (each run with a
// voltage and with a current input), and whole decks of circuits whose
// roots the search once left out silently.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pzcircuits {

// Chains sections of a series resistor and a shunt capacitor, with values that differ from section
// to section. For 2 sections: r1 from in to n1 is 1k, c1 is 4n, r2 from n1 to out is 2k and c2 is
// 3n.
inline std::string rcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    // The last node must be called out, because withInput names that node in its card whatever the
    // ladder's length.
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + node + " " + std::to_string(k) + "k\n";
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(2 * sections - k + 1) + "n\n";
    prev = node;
  }
  return s;
}

inline std::string rlcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    const std::string a = "a" + std::to_string(k);
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + a + " " + std::to_string(10 * k) + "\n";
    s += "l" + std::to_string(k) + " " + a + " " + node + " " + std::to_string(k) + "m\n";
    // The two zeros are appended as text, so the value is (sections + k) times 100n: a single
    // section gets 200n, the last of six 1200n.
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(sections + k) + "00n\n";
    prev = node;
  }
  return s + "rl out 0 1k\n";
}

// The body must use the nodes in and out and leave the element names vin, iin and rin free, since
// withInput adds those. It carries no title line and no .end.
struct Circuit {
  std::string name;
  std::string body;      // the circuit without its input source
  // Pasted as text into the vin card; the current input ignores it and drives dc 0.
  const char* inputDc;   // DC value of the voltage input
};

inline std::vector<Circuit> circuits() {
  std::vector<Circuit> out;
  for (int k = 1; k <= 6; ++k) out.push_back({"rc ladder " + std::to_string(k), rcLadder(k), "0"});
  for (int k = 1; k <= 6; ++k) out.push_back({"rlc ladder " + std::to_string(k), rlcLadder(k), "0"});
  // c1 blocks DC and r1 with r2 biases the base, so an input at 0 V is enough here.
  out.push_back({"common emitter",
                 "vcc vcc 0 dc 12\nrs in b1 50\nc1 b1 base 10u\nr1 vcc base 47k\nr2 base 0 10k\nrc vcc out 4.7k\n"
                 "re emit 0 1k\nce emit 0 100u\nq1 out base emit qn\n.model qn npn(is=1e-14 bf=100 vaf=100)\n",
                 "0"});
  // The gate has no bias of its own: the input's 1.5 V reaches it through rg and lifts it above
  // vto, 0.8 V.
  out.push_back({"common source",
                 "vdd vdd 0 dc 5\nrg in g 10k\nrd vdd out 5k\ncl out 0 2p\nm1 out g 0 0 mn w=20u l=2u\n"
                 ".model mn nmos level=1 vto=0.8 kp=50u lambda=0.02 cgso=3e-10 cgdo=3e-10 cgbo=1e-10 cbd=20f "
                 "cbs=20f tox=20n\n",
                 "1.5"});
  out.push_back({"bipolar with junction capacitances",
                 "vcc vcc 0 dc 5\nrs in b 1k\nrc vcc out 2k\nq1 out b 0 qn\n"
                 ".model qn npn is=1e-16 bf=100 vaf=50 rb=100 rc=10 re=2 cje=1p cjc=0.5p tf=100p ccs=0.3p\n",
                 "0.75"});
  out.push_back({"lc tank", "rs in out 100\nl1 out 0 1m\nc1 out 0 1u\nrp out 0 10k\n", "0"});
  return out;
}

// The deck of a circuit of the table with its input source and card.
inline std::string withInput(const Circuit& circuit, bool voltage) {
  // iin runs from ground into the node in, and rin gives that current a DC path to ground.
  const std::string input = voltage ? std::string("vin in 0 dc ") + circuit.inputDc + " ac 1\n"
                                    : std::string("iin 0 in dc 0 ac 1\nrin in 0 1k\n");
  return input + circuit.body + ".pz in 0 out 0 " + (voltage ? "vol" : "cur") + " pz\n";
}

// Identical buffered sections: one root of multiplicity m (and the slower
// and faster sections around it).
inline std::string bufferedSections(int m, bool highPass) {
  std::string s = "vin in 0 dc 0 ac 1\n";
  std::string prev = "in";
  // Captures the deck text and prev by reference, so the order of the calls is the order of the
  // chain.
  auto section = [&](int k, const char* r, const char* c) {
    const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k), n = std::to_string(k);
    // Swapping the two elements keeps the pole at -1/(RC), but the series capacitor gives each
    // section a zero at s = 0.
    if (highPass) s += "c" + n + " " + prev + " " + a + " " + c + "\nr" + n + " " + a + " 0 " + r + "\n";
    else s += "r" + n + " " + prev + " " + a + " " + r + "\nc" + n + " " + a + " 0 " + c + "\n";
    // The unity source copies the node without loading it. Without it the sections would interact
    // and the equal poles would spread apart.
    s += "e" + n + " " + b + " 0 " + a + " 0 1\n";
    prev = b;
  };
  section(1, "1k", "100u");
  // Runs m times: for m = 4 sections 2 to 5 give four poles at -1000, between section 1's at -10
  // and section 6's at -1e5.
  for (int k = 2; k < m + 2; ++k) section(k, "1k", "1u");
  section(m + 2, "1k", "10n");
  return s + ".pz in 0 " + prev + " 0 vol pz\n";
}

// Buffered sections whose time constants differ by `split` (relative).
inline std::string closeSections(int count, double split) {
  std::string s = "vin in 0 dc 0 ac 1\n";
  std::string prev = "in";
  for (int k = 1; k <= count; ++k) {
    const std::string n = std::to_string(k), a = "a" + n, b = "b" + n;
    char r[64];
    // Twelve digits keep the small split in the deck: with 1e-5 the second resistor is 1000.01,
    // which puts the poles at -1000 and about -999.99.
    std::snprintf(r, sizeof r, "%.12g", 1e3 * (1.0 + split * (k - 1)));
    s += "r" + n + " " + prev + " " + a + " " + r + "\nc" + n + " " + a + " 0 1u\ne" + n + " " + b + " 0 " + a +
         " 0 1\n";
    prev = b;
  }
  return s + ".pz in 0 " + prev + " 0 vol pz\n";
}

struct Case {
  std::string what, deck;   // the deck with its input source and card
};

// Circuits whose roots the search once left out silently.
inline std::vector<Case> onceLeftOut() {
  std::vector<Case> cases;
  for (int m : {4, 5, 6}) {
    cases.push_back({"rc sections, multiplicity " + std::to_string(m), bufferedSections(m, false)});
    cases.push_back({"cr sections, multiplicity " + std::to_string(m), bufferedSections(m, true)});
  }
  cases.push_back({"pair 1e-5 apart", closeSections(2, 1e-5)});
  cases.push_back({"pair 3e-5 apart", closeSections(2, 3e-5)});
  cases.push_back({"triple 1e-5 apart", closeSections(3, 1e-5)});
  cases.push_back({"triple 3e-6 apart", closeSections(3, 3e-6)});
  // ga acts as a conductance of -2u at node a, against 1u from rin and 1n from rpar. The net
  // -0.999u with ca gives a pole near +0.999, while rb and cb give one at -1000.
  cases.push_back({"right and left half plane",
                   "vin in 0 dc 0 ac 1\nrin in a 1meg\nca a 0 1u\nga a 0 a 0 -2u\nrpar a 0 1g\ne1 b 0 a 0 1\n"
                   "rb b c 1k\ncb c 0 1u\n.pz in 0 c 0 vol pz\n"});
  // l1 and c1 in parallel block the signal at 1/sqrt(LC) = 1e7 rad/s, and with no loss in the trap
  // the zeros lie on the imaginary axis.
  cases.push_back({"lossless lc trap", "vin in 0 dc 0 ac 1\nr1 in a 10\nl1 a out 10u\nc1 a out 1n\nr2 out 0 100\n"
                                       ".pz in 0 out 0 vol pz\n"});
  cases.push_back({"coupled inductors and a controlled source",
                   "iin 0 in dc 0 ac 1\nl1 in n2 7.2171e-05\nr1 n2 n3 10.5965\nl2 in n4 1.23188e-07\n"
                   "l3 n2 n5 3.49905e-07\nl4 in n6 6.09274e-06\ne1 n3 n5 in n3 -2.26401\nc1 0 n5 2.69426e-07\n"
                   "r2 n4 n5 6656.48\nc2 0 n3 2.42433e-11\nc3 0 in 9.83549e-12\nc4 n2 0 1.4409e-07\n"
                   "k1 l1 l4 -0.41088\nrg1 in 0 1meg\nrg2 n2 0 1meg\nrg3 n3 0 1meg\nrg4 n4 0 1meg\n"
                   "rg5 n5 0 1meg\nrg6 n6 0 1meg\n.pz in 0 n3 0 cur pz\n"});
  // The card drives the gate node g directly, not in, so the deck is written whole instead of
  // going through withInput. vb biases the gate through rbias, and cin keeps vin's 0 V off it.
  cases.push_back({"mos stage with current input",
                   "vdd vdd 0 dc 5\nvin in 0 dc 0 ac 1\nrs in g1 1k\ncin g1 g 1u\nvb gb 0 dc 1.6\n"
                   "rbias gb g 1meg\nrd vdd d 20k\ncl d 0 0.5p\nm1 d g 0 0 nm0 w=20u l=2u\n"
                   ".model nm0 nmos level=1 vto=0.8 kp=50u lambda=0.02 cgso=0.3n cgdo=0.3n\n"
                   ".pz g 0 d 0 cur pz\n"});
  return cases;
}

}  // namespace pzcircuits
