#!/usr/bin/env python3
"""Expected poles and zeros of a seeded set of circuits, computed outside
the simulator, for tests/tools/pz_reference_test.cpp.

Each circuit is written as a netlist; its nodal equations (nodes, and a
branch current for each inductor and voltage-defined source) are built
here from the element values read as exact decimal fractions, and the
determinants whose roots are the poles and the zeros are taken as exact
polynomials in s (exact rational evaluation at integer points and
interpolation). Their degree and the order at s = 0 are therefore exact;
the roots of each square-free factor (Yun's decomposition, exact) are
found by mpmath at 300 digits and carry the factor's multiplicity.

  poles: the input port held at 0 V (voltage input) or open (current
         input), the input source carrying no current;
  zeros: the output node's unknown replaced by a current into the input
         node (the output held at 0 while the input drives).

Run: python3 tools/pz_reference.py [count [processes [seed]]] \
       > tests/data/pz/reference_sweep.txt
     python3 tools/pz_reference.py ladders > tests/data/pz/butterworth_ladders.txt
(CI does not run this script; its output is committed.)

The second writes long doubly terminated Butterworth LC low-pass ladders
with element values to 15 digits, whose poles move by some 1e10 times the
rounding of a value: their poles are those of the circuit as the program
holds it, every value the double nearest its text (a resistor's
conductance m / R taken exactly), from the ladder's exact polynomial
(continued fraction, exact rationals); the roots are
found by Aberth's steps at 300 digits from the closed-form Butterworth
poles, and the roots
found must be as many as the degree and distinct.
"""
import math
import random
import sys
from fractions import Fraction
from multiprocessing import Pool

import mpmath

mpmath.mp.dps = 300

SUFFIX = {"f": -15, "p": -12, "n": -9, "u": -6, "m": -3, "k": 3, "meg": 6, "g": 9, "t": 12}


def value(text):
    t = text.lower()
    for suf in ("meg", "f", "p", "n", "u", "m", "k", "g", "t"):
        if t.endswith(suf):
            return Fraction(t[: -len(suf)]) * Fraction(10) ** SUFFIX[suf]
    return Fraction(t)


def fmt(x):
    return "%.6g" % x


# ---------------------------------------------------------------------------
# Nodal equations.


def equations(lines):
    """G and C (dicts of exact entries), the unknown count, node numbers and
    the .pz card."""
    nodes = {"0": 0}
    branches = {}
    elements = []
    pz = None
    for line in lines:
        w = line.split()
        if not w or w[0].startswith("*"):
            continue
        if w[0] == ".pz":
            pz = w
            continue
        elements.append(w)
        kind = w[0][0]
        for n in (w[1:3] if kind != "k" else []):
            nodes.setdefault(n, len(nodes))
        if kind in "egfh":
            if kind in "eg":
                for n in w[3:5]:
                    nodes.setdefault(n, len(nodes))
    for n in pz[1:5]:
        nodes.setdefault(n, len(nodes))
    count = len(nodes) - 1
    for w in elements:
        if w[0][0] in "lveh":
            count += 1
            branches[w[0]] = count
    G, C = {}, {}

    def add(m, r, c, v):
        if r and c:
            m[(r, c)] = m.get((r, c), 0) + v

    inputs = [w[0] for w in elements if w[0][0] in "vi" and "ac" in w]
    for w in elements:
        name, kind = w[0], w[0][0]
        if kind == "k":
            continue
        a, b = nodes[w[1]], nodes[w[2]]
        if kind == "r":
            g = 1 / value(w[3])
            add(G, a, a, g); add(G, b, b, g); add(G, a, b, -g); add(G, b, a, -g)
        elif kind == "c":
            c = value(w[3])
            add(C, a, a, c); add(C, b, b, c); add(C, a, b, -c); add(C, b, a, -c)
        elif kind == "l":
            k = branches[name]
            add(G, a, k, 1); add(G, b, k, -1); add(G, k, a, 1); add(G, k, b, -1)
            add(C, k, k, -value(w[3]))
        elif kind == "v":
            k = branches[name]
            add(G, a, k, 1); add(G, b, k, -1)
            if name in inputs:
                add(G, k, k, 1)          # carries no current
            else:
                add(G, k, a, 1); add(G, k, b, -1)
        elif kind == "i":
            pass
        elif kind == "e":
            k = branches[name]
            cp, cm = nodes[w[3]], nodes[w[4]]
            gain = value(w[5])
            add(G, a, k, 1); add(G, b, k, -1); add(G, k, a, 1); add(G, k, b, -1)
            add(G, k, cp, -gain); add(G, k, cm, gain)
        elif kind == "g":
            cp, cm = nodes[w[3]], nodes[w[4]]
            gm = value(w[5])
            add(G, a, cp, gm); add(G, a, cm, -gm); add(G, b, cp, -gm); add(G, b, cm, gm)
        elif kind == "f":
            ks = branches[w[3]]
            gain = value(w[4])
            add(G, a, ks, gain); add(G, b, ks, -gain)
        elif kind == "h":
            k = branches[name]
            ks = branches[w[3]]
            add(G, a, k, 1); add(G, b, k, -1); add(G, k, a, 1); add(G, k, b, -1)
            add(G, k, ks, -value(w[4]))
    byName = {w[0]: w for w in elements}
    for w in elements:
        if w[0][0] == "k":
            l1, l2 = byName[w[1]], byName[w[2]]
            # The square root as a rational of 300 digits.
            m = value(w[3]) * sqrt_fraction(value(l1[3]) * value(l2[3]))
            k1, k2 = branches[w[1]], branches[w[2]]
            add(C, k1, k2, -m); add(C, k2, k1, -m)
    return G, C, count, nodes, pz


def sqrt_fraction(x):
    with mpmath.workdps(320):
        r = mpmath.sqrt(mpmath.mpf(x.numerator) / x.denominator)
        return Fraction(int(mpmath.nint(r * mpmath.mpf(10) ** 300)), 10 ** 300)


def det_at(G, C, idx, s, column=None):
    """det of (G + sC) restricted to unknowns idx, exactly; column: (c, r)
    replaces unknown c's column by the unit vector at row r."""
    n = len(idx)
    pos = {u: i for i, u in enumerate(idx)}
    a = [[Fraction(0)] * n for _ in range(n)]
    for (r, c), v in G.items():
        if r in pos and c in pos:
            a[pos[r]][pos[c]] += v
    for (r, c), v in C.items():
        if r in pos and c in pos:
            a[pos[r]][pos[c]] += s * v
    if column:
        cu, ru = column
        j = pos[cu]
        for i in range(n):
            a[i][j] = Fraction(0)
        a[pos[ru]][j] = Fraction(1)
    det = Fraction(1)
    for k in range(n):
        p = next((i for i in range(k, n) if a[i][k] != 0), None)
        if p is None:
            return Fraction(0)
        if p != k:
            a[p], a[k] = a[k], a[p]
            det = -det
        d = a[k][k]
        det *= d
        for i in range(k + 1, n):
            if a[i][k] == 0:
                continue
            f = a[i][k] / d
            ai, ak = a[i], a[k]
            for j in range(k + 1, n):
                if ak[j]:
                    ai[j] -= f * ak[j]
    return det


def poly_of(G, C, idx, column=None):
    n = len(idx)
    xs = list(range(n + 1))
    ys = [det_at(G, C, idx, Fraction(x), column) for x in xs]
    # Newton's divided differences, then the monomial coefficients.
    coef = ys[:]
    for j in range(1, n + 1):
        for i in range(n, j - 1, -1):
            coef[i] = (coef[i] - coef[i - 1]) / (xs[i] - xs[i - j])
    p = [Fraction(0)] * (n + 1)
    for i in range(n, -1, -1):
        # p = p * (x - xs[i]) + coef[i]
        q = [Fraction(0)] * (n + 1)
        for k in range(n):
            q[k + 1] += p[k]
            q[k] -= p[k] * xs[i]
        q[0] += coef[i]
        p = q
    while p and p[-1] == 0:
        p.pop()
    return p   # lowest first; [] when identically 0


def pdiv(a, b):
    a = a[:]
    q = [Fraction(0)] * max(len(a) - len(b) + 1, 1)
    while len(a) >= len(b) and a:
        f = a[-1] / b[-1]
        d = len(a) - len(b)
        q[d] = f
        for i, v in enumerate(b):
            a[i + d] -= f * v
        a.pop()
        while a and a[-1] == 0:
            a.pop()
    return q, a


def pgcd(a, b):
    while b:
        _, r = pdiv(a, b)
        a, b = b, r
    return [x / a[-1] for x in a]


def deriv(a):
    return [a[i] * i for i in range(1, len(a))]


def squarefree(p):
    """Yun: [(factor, multiplicity)]."""
    out = []
    a0 = p
    b = pgcd(a0, deriv(a0))
    c, _ = pdiv(a0, b)
    d, _ = pdiv(deriv(a0), b)
    dc = deriv(c)
    y = [x - z for x, z in zip(d + [0] * (len(dc) - len(d)), dc + [0] * (len(d) - len(dc)))]
    while y and y[-1] == 0:
        y.pop()
    i = 1
    while len(c) > 1:
        a = pgcd(c, y) if y else c
        if len(a) > 1:
            out.append((a, i))
        c, _ = pdiv(c, a)
        y2, _ = pdiv(y, a) if y else ([], [])
        dc = deriv(c)
        y = [x - z for x, z in zip(y2 + [0] * (len(dc) - len(y2)), dc + [0] * (len(y2) - len(dc)))]
        while y and y[-1] == 0:
            y.pop()
        i += 1
    return out


def roots_of(p):
    """Roots with multiplicity (complex, as mpc); zeros at 0 exact."""
    low = 0
    while low < len(p) and p[low] == 0:
        low += 1
    rest = p[low:]
    out = [mpmath.mpc(0)] * low
    if len(rest) <= 1:
        return out
    for f, m in squarefree(rest):
        if len(f) == 2:
            rs = [-mpmath.mpf(f[0].numerator) / f[0].denominator / (mpmath.mpf(f[1].numerator) / f[1].denominator)]
        else:
            coeffs = [mpmath.mpf(x.numerator) / x.denominator for x in reversed(f)]
            rs = mpmath.polyroots(coeffs, maxsteps=2000, extraprec=2000)
        for r in rs:
            out += [mpmath.mpc(r)] * m
    return out


def analyse(netlist):
    lines = netlist.strip().split("\n")
    G, C, count, nodes, pz = equations(lines)
    inp, inref, out, outref = (nodes[x] for x in pz[1:5])
    assert inref == 0 and outref == 0
    voltage = pz[5] == "vol"
    allu = list(range(1, count + 1))
    poleIdx = [u for u in allu if not (voltage and u == inp)]
    poles = poly_of(G, C, poleIdx)
    zeros = poly_of(G, C, allu, column=(out, inp))
    return poles, zeros


# ---------------------------------------------------------------------------
# Circuit families.


class Net:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.k = 0

    def el(self, kind, *rest):
        self.k += 1
        name = "%s%d" % (kind, self.k)
        self.lines.append(name + " " + " ".join(str(x) for x in rest))
        return name

    def tol(self, x, t):
        return fmt(x * (1 + self.rng.uniform(-t, t)))


def lc_ladder(rng):
    n = Net(rng)
    order = rng.randint(3, 7)
    t = rng.choice([0.01, 0.02, 0.05])
    kind = rng.choice(["lp", "hp", "bp"])
    w = 10 ** rng.uniform(2, 7)
    z = 10 ** rng.uniform(1, 3)
    n.lines.append("vin in 0 dc 0 ac 1")
    n.el("r", "in", "a0", fmt(z))
    prev = "a0"
    for k in range(1, order + 1):
        g = 2 * math.sin((2 * k - 1) * math.pi / (2 * order))
        series = k % 2 == 0
        nxt = "a%d" % k if series else prev
        if series:
            if kind == "lp":
                n.el("l", prev, nxt, n.tol(g * z / w, t))
            elif kind == "hp":
                n.el("c", prev, nxt, n.tol(1 / (g * z * w), t))
            else:
                mid = "m%d" % k
                n.el("l", prev, mid, n.tol(g * z / w, t))
                n.el("c", mid, nxt, n.tol(1 / (g * z * w), t))
        else:
            if kind == "lp":
                n.el("c", prev, "0", n.tol(g / (z * w), t))
            elif kind == "hp":
                n.el("l", prev, "0", n.tol(z / (g * w), t))
            else:
                n.el("c", prev, "0", n.tol(g / (z * w), t))
                n.el("l", prev, "0", n.tol(z / (g * w), t))
        prev = nxt
    n.el("r", prev, "0", fmt(z))
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def opamp(n, plus, minus, out, model):
    if model == "vcvs":
        i = "o%d" % (n.k + 1)
        n.el("e", i, "0", plus, minus, fmt(1e5 * n.rng.uniform(0.9, 1.1)))
        n.el("r", i, out, "50")
    else:
        # two poles: a transconductance into an RC, then a buffered RC.
        a, b = "p%d" % (n.k + 1), "q%d" % (n.k + 1)
        gm = n.rng.uniform(0.5, 50)
        n.el("g", "0", a, plus, minus, fmt(gm))
        r = 1e5 / gm
        n.el("r", a, "0", fmt(r))
        n.el("c", a, "0", fmt(1 / (2 * math.pi * 10 * r)))
        n.el("r", a, b, fmt(r))
        n.el("c", b, "0", fmt(1 / (2 * math.pi * 1e8 * r)))
        n.el("e", out, "0", b, "0", "1")


def active_rc(rng):
    n = Net(rng)
    order = rng.randint(2, 8)
    hp = rng.random() < 0.5
    model = rng.choice(["vcvs", "twopole"])
    t = rng.choice([0.001, 0.01])
    w0 = 10 ** rng.uniform(2, 5)
    r = 10 ** rng.uniform(3, 4.5)
    n.lines.append("vin in 0 dc 0 ac 1")
    prev = "in"
    k = 0
    while k < order:
        s = n.k
        c = 1 / (w0 * r)
        a, b, o = "x%d" % s, "y%d" % s, "z%d" % s
        if order - k >= 2:
            q = rng.uniform(0.55, 2.5)
            if not hp:
                n.el("r", prev, a, n.tol(r, t))
                n.el("r", a, b, n.tol(r, t))
                n.el("c", a, o, n.tol(2 * q * c, t))
                n.el("c", b, "0", n.tol(c / (2 * q), t))
            else:
                n.el("c", prev, a, n.tol(c, t))
                n.el("c", a, b, n.tol(c, t))
                n.el("r", a, o, n.tol(r / (2 * q), t))
                n.el("r", b, "0", n.tol(2 * q * r, t))
            opamp(n, b, o, o, model)
            k += 2
        else:
            if not hp:
                n.el("r", prev, b, n.tol(r, t))
                n.el("c", b, "0", n.tol(c, t))
            else:
                n.el("c", prev, b, n.tol(c, t))
                n.el("r", b, "0", n.tol(r, t))
            opamp(n, b, o, o, model)
            k += 1
        prev = o
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def gmc(rng):
    n = Net(rng)
    sections = rng.randint(1, 4)
    n.lines.append("iin 0 in dc 0 ac 1")
    n.el("r", "in", "0", fmt(10 ** rng.uniform(3, 6)))
    prev = "in"
    for s in range(sections):
        gm = 10 ** rng.uniform(-5, -3)
        c = 10 ** rng.uniform(-12, -9)
        a, b = "u%d" % s, "w%d" % s
        n.el("g", "0", a, prev, "0", fmt(gm * rng.uniform(0.9, 1.1)))
        n.el("g", a, "0", b, "0", fmt(gm * rng.uniform(0.9, 1.1)))
        n.el("g", "0", b, a, "0", fmt(gm * rng.uniform(0.9, 1.1)))
        n.el("g", b, "0", b, "0", fmt(gm / rng.uniform(0.5, 3)))
        n.el("c", a, "0", fmt(c))
        n.el("c", b, "0", fmt(c * rng.uniform(0.5, 2)))
        if rng.random() < 0.5:
            n.el("c", prev, b, fmt(c * rng.uniform(0.01, 0.3)))   # a zero, possibly in the right half plane
        prev = b
    n.lines.append(".pz in 0 %s 0 cur pz" % prev)
    return n.lines


def coupled(rng):
    n = Net(rng)
    n.lines.append("vin in 0 dc 0 ac 1")
    l1, l2 = 10 ** rng.uniform(-6, -2), 10 ** rng.uniform(-6, -2)
    n.el("r", "in", "a", fmt(10 ** rng.uniform(0, 3)))
    la = n.el("l", "a", "0", fmt(l1))
    lb = n.el("l", "b", "0", fmt(l2))
    n.el("c", "a", "0", fmt(1 / (l1 * 10 ** (2 * rng.uniform(3, 6)))))
    n.el("c", "b", "0", fmt(1 / (l2 * 10 ** (2 * rng.uniform(3, 6)))))
    n.el("r", "b", "0", fmt(10 ** rng.uniform(1, 4)))
    n.lines.append("k%d %s %s %s" % (n.k + 1, la, lb, fmt(rng.uniform(-0.95, 0.95))))
    n.k += 1
    out = "b"
    if rng.random() < 0.5:
        lc = n.el("l", "b", "c", fmt(10 ** rng.uniform(-6, -2)))
        ld = n.el("l", "d", "0", fmt(10 ** rng.uniform(-6, -2)))
        n.el("r", "c", "0", fmt(10 ** rng.uniform(1, 4)))
        n.el("r", "d", "0", fmt(10 ** rng.uniform(1, 4)))
        n.el("c", "d", "0", fmt(10 ** rng.uniform(-10, -7)))
        n.lines.append("k%d %s %s %s" % (n.k + 1, lc, ld, fmt(rng.uniform(-0.9, 0.9))))
        n.k += 1
        out = "d"
    n.lines.append(".pz in 0 %s 0 vol pz" % out)
    return n.lines


def fh_network(rng):
    n = Net(rng)
    nodes = rng.randint(2, 5)
    name = lambda k: "n%d" % k if k else "0"
    voltage = rng.random() < 0.5
    n.lines.append("vin n1 0 dc 0 ac 1" if voltage else "iin 0 n1 dc 0 ac 1")
    for k in range(1, nodes + 1):
        n.el("r", name(k), "0", fmt(10 ** rng.uniform(2, 5)))
    n.lines.append("vs n1 s1 0")
    n.el("r", "s1", "0", fmt(10 ** rng.uniform(1, 4)))
    for _ in range(rng.randint(2, 6)):
        a, b = rng.sample(range(nodes + 1), 2)
        kind = rng.choice("rclfhg")
        if kind == "r":
            n.el("r", name(a), name(b), fmt(10 ** rng.uniform(1, 5)))
        elif kind == "c":
            n.el("c", name(a), name(b), fmt(10 ** rng.uniform(-11, -7)))
        elif kind == "l":
            m = "m%d" % (n.k + 1)
            n.el("l", name(a), m, fmt(10 ** rng.uniform(-6, -3)))
            n.el("r", m, name(b), fmt(10 ** rng.uniform(0, 2)))
        elif kind == "f":
            n.el("f", name(a), name(b), "vs", fmt(rng.uniform(-3, 3)))
        elif kind == "g":
            c, d = rng.sample(range(nodes + 1), 2)
            n.el("g", name(a), name(b), name(c), name(d), fmt(rng.choice([-1, 1]) * 10 ** rng.uniform(-5, -2)))
        else:
            z = "z%d" % (n.k + 1)
            n.el("h", z, "0", "vs", fmt(10 ** rng.uniform(0, 3)))
            n.el("r", z, name(a), fmt(10 ** rng.uniform(1, 4)))
    n.lines.append(".pz n1 0 n%d 0 %s pz" % (rng.randint(2, nodes), "vol" if voltage else "cur"))
    return n.lines


def integrator(rng):
    n = Net(rng)
    n.lines.append("vin in 0 dc 0 ac 1")
    n.el("r", "in", "a", fmt(10 ** rng.uniform(2, 6)))
    n.el("c", "a", "0", fmt(10 ** rng.uniform(-13, -6)))
    prev = "a"
    for s in range(rng.randint(1, 3)):
        b, x = "b%d" % s, "x%d" % s
        n.el("e", b, "0", prev, "0", fmt(rng.uniform(0.5, 20)))
        if rng.random() < 0.5:
            n.el("l", b, x, fmt(10 ** rng.uniform(-6, -1)))
        else:
            n.el("r", b, x, fmt(10 ** rng.uniform(2, 5)))
            n.el("c", x, "0", fmt(10 ** rng.uniform(-12, -8)))
        n.el("r", x, "0", fmt(10 ** rng.uniform(2, 5)))
        prev = x
    if rng.random() < 0.3:   # taken through a series capacitor: a zero at 0 too
        n.el("c", prev, "hp", fmt(10 ** rng.uniform(-12, -8)))
        n.el("r", "hp", "0", fmt(10 ** rng.uniform(2, 5)))
        prev = "hp"
    n.lines.append(".pz a 0 %s 0 cur pz" % prev)
    return n.lines


def butter_hp(rng):
    """A passive doubly terminated high-pass ladder: n zeros at 0."""
    n = Net(rng)
    order = rng.randint(2, 8)
    w = 10 ** rng.uniform(1, 6)
    z = 10 ** rng.uniform(1, 3)
    n.lines.append("vin in 0 dc 0 ac 1")
    n.el("r", "in", "a0", fmt(z))
    prev = "a0"
    for k in range(1, order + 1):
        g = 2 * math.sin((2 * k - 1) * math.pi / (2 * order))
        if k % 2:
            n.el("l", prev, "0", fmt(z / (g * w)))
        else:
            nxt = "a%d" % k
            n.el("c", prev, nxt, fmt(1 / (g * z * w)))
            prev = nxt
    n.el("r", prev, "0", fmt(z))
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def cluster(rng):
    n = Net(rng)
    kind = rng.choice(["rc", "cr", "rlc"])
    m = rng.randint(2, 8)
    split = 0 if rng.random() < 0.5 else 10 ** rng.uniform(-6, -3)
    r = 10 ** rng.uniform(2, 4)
    c = 10 ** rng.uniform(-9, -6)
    cur = rng.random() < 0.3
    n.lines.append("vin in 0 dc 0 ac 1")
    prev = "in"
    first = None
    for s in range(m):
        a, b = "a%d" % s, "b%d" % s
        rv = fmt(r * (1 + split * s))
        if kind == "rc":
            n.el("r", prev, a, rv)
            n.el("c", a, "0", fmt(c))
        elif kind == "cr":
            n.el("c", prev, a, fmt(c))
            n.el("r", a, "0", rv)
        else:
            x = "x%d" % s
            n.el("r", prev, x, rv)
            n.el("l", x, a, fmt(r * r * c * 0.8))
            n.el("c", a, "0", fmt(c))
        first = first or a
        n.el("e", b, "0", a, "0", "1")
        prev = b
    if cur and kind != "cr":
        n.lines.append(".pz %s 0 %s 0 cur pz" % (first, prev))
    else:
        n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def rhp(rng):
    """Bridged and lattice circuits with zeros in the right half plane."""
    n = Net(rng)
    n.lines.append("vin in 0 dc 0 ac 1")
    r = 10 ** rng.uniform(2, 5)
    c = 10 ** rng.uniform(-10, -6)
    kind = rng.randint(0, 2)
    if kind == 0:   # first-order all-pass with an inverting stage
        n.el("e", "inv", "0", "0", "in", "1")
        n.el("r", "in", "o", fmt(r))
        n.el("c", "inv", "o", fmt(c))
        n.el("c", "o", "0", fmt(c * rng.uniform(0.01, 0.2)))
        out = "o"
    elif kind == 1:  # feedforward capacitor round a transconductance
        n.el("r", "in", "g", fmt(r / 10))
        n.el("c", "g", "0", fmt(c))
        n.el("g", "o", "0", "g", "0", fmt(10 ** rng.uniform(-4, -2)))
        n.el("c", "g", "o", fmt(c * rng.uniform(0.05, 0.5)))
        n.el("r", "o", "0", fmt(r))
        n.el("c", "o", "0", fmt(c * rng.uniform(0.1, 2)))
        out = "o"
    else:           # bridged T with a negative branch
        n.el("r", "in", "a", fmt(r))
        n.el("r", "a", "o", fmt(r * rng.uniform(0.5, 2)))
        n.el("c", "in", "o", fmt(c))
        n.el("c", "a", "0", fmt(c * rng.uniform(0.5, 4)))
        n.el("g", "o", "0", "a", "0", fmt(-1 / r * rng.uniform(0.5, 3)))
        n.el("r", "o", "0", fmt(r * 3))
        out = "o"
    n.lines.append(".pz in 0 %s 0 vol pz" % out)
    return n.lines


def spread(rng):
    n = Net(rng)
    decades = rng.uniform(10, 20)
    sections = rng.randint(2, 5)
    buffered = rng.random() < 0.6
    kind = rng.choice(["rc", "rl", "rlc"])
    d = lambda centre: fmt(centre * 10 ** rng.uniform(-decades / 2, decades / 2))
    n.lines.append("vin in 0 dc 0 ac 1")
    prev = "in"
    for s in range(sections):
        a, b = "a%d" % s, "b%d" % s
        if kind == "rc":
            n.el("r", prev, a, d(1e3))
            n.el("c", a, "0", d(1e-9))
        elif kind == "rl":
            n.el("l", prev, a, d(1e-6))
            n.el("r", a, "0", d(1e3))
        else:
            x = "x%d" % s
            n.el("r", prev, x, d(1e3))
            n.el("l", x, a, d(1e-6))
            n.el("c", a, "0", d(1e-9))
        if buffered:
            n.el("e", b, "0", a, "0", "1")
            prev = b
        else:
            prev = a
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def cancellation(rng):
    """Lead-lag sections whose pole and zero nearly cancel."""
    n = Net(rng)
    n.lines.append("vin in 0 dc 0 ac 1")
    prev = "in"
    for s in range(rng.randint(1, 3)):
        a, b = "a%d" % s, "b%d" % s
        r1, c1 = 10 ** rng.uniform(2, 5), 10 ** rng.uniform(-11, -7)
        r2 = 10 ** rng.uniform(1, 4)
        mis = 10 ** rng.uniform(-7, -2)
        n.el("r", prev, a, fmt(r1))
        n.el("c", prev, a, "%.12g" % (c1 * (1 + mis)))
        n.el("r", a, "0", fmt(r2))
        n.el("e", b, "0", a, "0", "1")
        prev = b
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def random_network(rng):
    n = Net(rng)
    nodes = rng.randint(2, 6)
    name = lambda k: "n%d" % k if k else "0"
    voltage = rng.random() < 0.5
    n.lines.append("vin n1 0 dc 0 ac 1" if voltage else "iin 0 n1 dc 0 ac 1")
    for k in range(1, nodes + 1):
        n.el("r", name(k), "0", fmt(10 ** rng.uniform(0, 6)))
    n.lines.append("vs n1 s1 0")
    n.el("r", "s1", "0", fmt(10 ** rng.uniform(1, 5)))
    for _ in range(rng.randint(2, 9)):
        a, b = rng.sample(range(nodes + 1), 2)
        kind = rng.choice("rcclleg")
        if kind == "r":
            n.el("r", name(a), name(b), fmt(10 ** rng.uniform(0, 6)))
        elif kind == "c":
            n.el("c", name(a), name(b), fmt(10 ** rng.uniform(-12, -6)))
        elif kind == "l":
            m = "m%d" % (n.k + 1)
            n.el("l", name(a), m, fmt(10 ** rng.uniform(-9, -3)))
            n.el("r", m, name(b), fmt(10 ** rng.uniform(-1, 3)))
        elif kind == "e":
            c, d = rng.sample(range(nodes + 1), 2)
            y = "y%d" % (n.k + 1)
            n.el("e", y, "0", name(c), name(d), fmt(rng.uniform(-3, 3)))
            n.el("r", y, name(a), fmt(10 ** rng.uniform(0, 5)))
        else:
            c, d = rng.sample(range(nodes + 1), 2)
            n.el("g", name(a), name(b), name(c), name(d), fmt(rng.choice([-1, 1]) * 10 ** rng.uniform(-6, -1)))
    n.lines.append(".pz n1 0 n%d 0 %s pz" % (rng.randint(2, nodes), "vol" if voltage else "cur"))
    return n.lines


def khn(rng):
    """State-variable (KHN) biquads: a summing amplifier and two
    integrators each (op-amps as controlled sources with finite gain), then
    an RC section; the output at the low-, band- or high-pass node."""
    n = Net(rng)
    model = rng.choice(["vcvs", "twopole"])
    t = rng.choice([0.001, 0.01])
    w0 = 10 ** rng.uniform(3, 5)
    r = 10 ** rng.uniform(3.5, 4.5)
    c = 1 / (w0 * r)
    n.lines.append("vin in 0 dc 0 ac 1")
    prev = "in"
    for s in range(rng.randint(1, 3)):
        q = rng.uniform(0.6, 3)
        k = n.k
        sm, hp, bp, lp, i1, i2, pq = ["%s%d" % (x, k) for x in ("m", "h", "b", "l", "i", "j", "p")]
        # summer: inverting input sm, non-inverting pq
        n.el("r", prev, pq, n.tol(r, t))
        n.el("r", bp, pq, n.tol(r * (3 * q - 1), t))
        n.el("r", lp, sm, n.tol(r, t))
        n.el("r", sm, hp, n.tol(r, t))
        opamp(n, pq, sm, hp, model)
        n.el("r", hp, i1, n.tol(r, t))
        n.el("c", i1, bp, n.tol(c, t))
        opamp(n, "0", i1, bp, model)
        n.el("r", bp, i2, n.tol(r, t))
        n.el("c", i2, lp, n.tol(c, t))
        opamp(n, "0", i2, lp, model)
        prev = rng.choice([lp, bp, hp])
    if rng.random() < 0.5:
        n.el("r", prev, "rc", n.tol(r, t))
        n.el("c", "rc", "0", n.tol(c, t))
        n.el("e", "rb", "0", "rc", "0", "1")
        prev = "rb"
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


def lc_trap(rng):
    """LC ladders whose series arms are parallel LC traps: zeros on the
    imaginary axis, and one more at infinity per trap."""
    n = Net(rng)
    order = rng.randint(1, 3)
    t = rng.choice([0.01, 0.02, 0.05])
    w = 10 ** rng.uniform(3, 7)
    z = 10 ** rng.uniform(1, 3)
    n.lines.append("vin in 0 dc 0 ac 1")
    n.el("r", "in", "a0", fmt(z))
    n.el("c", "a0", "0", n.tol(1 / (z * w), t))
    prev = "a0"
    for k in range(1, order + 1):
        nxt = "a%d" % k
        wz = w * rng.uniform(1.3, 3)
        l = z / w * rng.uniform(0.5, 1.5)
        n.el("l", prev, nxt, n.tol(l, t))
        n.el("c", prev, nxt, n.tol(1 / (wz * wz * l), t))
        n.el("c", nxt, "0", n.tol(1 / (z * w), t))
        prev = nxt
    n.el("r", prev, "0", fmt(z))
    n.lines.append(".pz in 0 %s 0 vol pz" % prev)
    return n.lines


FAMILIES = [khn, lc_trap, lc_ladder, active_rc, gmc, coupled, fh_network, integrator, butter_hp, cluster, rhp, spread,
            cancellation, random_network]


def one(index):
    family = FAMILIES[index % len(FAMILIES)]
    rng = random.Random(BASE + index)
    lines = family(rng)
    poles, zeros = analyse("\n".join(lines))
    out = ["circuit %d %s" % (index, family.__name__)]
    out += lines
    out.append(".end")
    for label, p in (("poles", poles), ("zeros", zeros)):
        if not p:
            out.append("%s vanishes" % label)
            continue
        rs = roots_of(p)
        out.append("%s %d" % (label, len(rs)))
        for r in rs:
            out.append("%s %s" % (mpmath.nstr(r.real, 20, min_fixed=1, max_fixed=0),
                                  mpmath.nstr(r.imag, 20, min_fixed=1, max_fixed=0)))
    return "\n".join(out)


BASE = int(sys.argv[3]) if len(sys.argv) > 3 else 50000 if len(sys.argv) < 2 or sys.argv[1] != "ladders" else 0


# ---------------------------------------------------------------------------
# Long Butterworth ladders, with the circuit's values as doubles.

LADDERS = [(9, 50, 1e4), (21, 100, 50971.5420240365), (41, 100, 50971.5420240365), (53, 100, 50971.5420240365),
           (81, 75, 863220.556456513), (101, 75, 863220.556456513)]


def butterworth_ladder(order, r0, wc):
    lines = ["vin in 0 dc 0 ac 1", "r1 in n1 %.15g" % r0]
    node = 1
    for k in range(1, order + 1):
        g = 2 * math.sin((2 * k - 1) * math.pi / (2 * order))
        if k % 2:
            lines.append("c%d n%d 0 %.15g" % (k, node, g / (r0 * wc)))
        else:
            lines.append("l%d n%d n%d %.15g" % (k, node, node + 1, g * r0 / wc))
            node += 1
    lines.append("rload n%d 0 %.15g" % (node, r0))
    lines.append(".pz in 0 n%d 0 vol pz" % node)
    return lines


def held(text):
    return Fraction(float(value(text)))


def ladder_poles(lines, order, wc):
    """The poles (input shorted) of a ladder written by butterworth_ladder,
    every value held as a double."""
    def add(a, b):
        n = max(len(a), len(b))
        return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]

    def mul(a, b):
        r = [Fraction(0)] * (len(a) + len(b) - 1)
        for i, x in enumerate(a):
            for j, y in enumerate(b):
                r[i + j] += x * y
        return r

    # Z = num / den looking back into the shorted source, element by element.
    num, den = [held(lines[1].split()[3])], [Fraction(1)]
    for line in lines[2:-2]:
        w = line.split()
        v = held(w[3])
        if w[0][0] == "c":   # shunt: Y = den / num + sC
            num, den = num, add(den, mul([0, v], num))
        else:                # series: Z + sL
            num = add(num, mul([0, v], den))
    load = held(lines[-2].split()[3])
    poly = add(mul(den, [load]), num)   # the numerator of Y + 1 / R: zero at the natural frequencies
    while poly and poly[-1] == 0:
        poly.pop()
    assert len(poly) - 1 == order
    coeffs = [mpmath.mpf(x.numerator) / x.denominator for x in poly]

    def value_and_slope(z):
        p = dp = mpmath.mpc(0)
        for c in reversed(coeffs):
            dp = dp * z + p
            p = p * z + c
        return p, dp

    # Aberth's simultaneous steps from the closed-form poles: each root
    # repels the others, so no two starts end on one root.
    roots = [wc * mpmath.exp(1j * mpmath.pi * (2 * k + order - 1) / (2 * order)) for k in range(1, order + 1)]
    for _ in range(500):
        largest = 0
        for i in range(order):
            p, dp = value_and_slope(roots[i])
            w = p / dp
            step = w / (1 - w * mpmath.fsum(1 / (roots[i] - roots[j]) for j in range(order) if j != i))
            roots[i] -= step
            largest = max(largest, abs(step) / abs(roots[i]))
        if largest < mpmath.mpf(10) ** -90:
            break
    else:
        raise RuntimeError("no convergence")
    roots = [mpmath.mpc(z.real, 0) if abs(z.imag) < mpmath.mpf(10) ** -80 * abs(z) else z for z in roots]
    for i in range(order):
        for j in range(i):
            assert abs(roots[i] - roots[j]) > mpmath.mpf(10) ** -30 * abs(roots[i]), "a root found twice"
    return roots


def ladders():
    for index, (order, r0, wc) in enumerate(LADDERS):
        lines = butterworth_ladder(order, r0, wc)
        out = ["circuit %d butterworth %d" % (index, order)] + lines + [".end", "poles %d" % order]
        for r in ladder_poles(lines, order, wc):
            out.append("%s %s" % (mpmath.nstr(r.real, 20, min_fixed=1, max_fixed=0),
                                  mpmath.nstr(r.imag, 20, min_fixed=1, max_fixed=0)))
        out.append("zeros 0")
        print("\n".join(out))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "ladders":
        ladders()
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1568
    with Pool(int(sys.argv[2]) if len(sys.argv) > 2 else 4) as pool:
        for text in pool.imap(one, range(count), chunksize=4):
            print(text)


if __name__ == "__main__":
    main()
