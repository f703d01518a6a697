"""3 x 3 eigenvalue oracle: numpy.linalg.eig (general) and eigh (symmetric) on random draws of the
shared generator and on hand-built matrices (Jordan blocks, repeated eigenvalues, rotations, zero
rows). Only the eigenvalue multisets are stored; the tests match them in any order."""
import numpy

from oracle_common import Fixture, SplitMix64

SEED = 3701
DRAWS = 500
MAX_CONDITION = 1e4
SCALES = [1e150, 1e-150, 1e300, 1e-300]


def general_draw(gen):
    """Nine entries 2u - 1 in column order, as the tests draw them."""
    return numpy.array([2.0 * gen.uniform() - 1.0 for _ in range(9)]).reshape(3, 3, order="F")


def symmetric_draw(gen):
    """Six entries 2u - 1 for the upper triangle, column by column, mirrored below."""
    a = numpy.zeros((3, 3))
    for j in range(3):
        for i in range(j + 1):
            a[i, j] = a[j, i] = 2.0 * gen.uniform() - 1.0
    return a


def condition_numbers(a):
    """1 / |y^H x| of every eigenvalue, x and y its unit right and left eigenvectors."""
    _, v = numpy.linalg.eig(a)
    w = numpy.linalg.inv(v)
    return [numpy.linalg.norm(v[:, k]) * numpy.linalg.norm(w[k, :]) for k in range(3)]


def eigenvalues(a, symmetric):
    values = numpy.linalg.eigvalsh(a) if symmetric else numpy.linalg.eigvals(a)
    values = numpy.asarray(values, dtype=numpy.complex128)
    return sorted(values, key=lambda z: (z.real, z.imag))


def check_scaled(a, values, symmetric):
    """numpy agrees that scaling the matrix scales its eigenvalues, so the tests may scale both."""
    norm = numpy.abs(a).max()
    for s in SCALES:
        scaled = eigenvalues(a * s, symmetric)
        for x, y in zip(scaled, values):
            assert abs(x / s - y) <= 1e-12 * norm, (a, s)


def write_values(fixture, name, values):
    fixture.array(name + "_re", [z.real for z in values])
    fixture.array(name + "_im", [z.imag for z in values])


def random_fixture(symmetric):
    kind = "symmetric" if symmetric else "general"
    seed = SEED + (1 if symmetric else 0)
    gen = SplitMix64(seed)
    kept, values = [], []
    draw = 0
    while len(kept) < DRAWS:
        a = symmetric_draw(gen) if symmetric else general_draw(gen)
        if symmetric or max(condition_numbers(a)) <= MAX_CONDITION:
            kept.append(draw)
            ev = eigenvalues(a, symmetric)
            check_scaled(a, ev, symmetric)
            values.extend(ev)
        draw += 1
    fixture = Fixture("eigen3_%s.txt" % kind, "eigen3_oracle.py", SEED,
                      "eigenvalues of random %s 3 x 3 matrices, numpy.linalg.%s" % (kind, "eigh" if symmetric else "eig"))
    fixture.value("seed", seed)
    fixture.value("draws", draw)
    fixture.array("kept", kept)
    if symmetric:
        fixture.array("values", [z.real for z in values])
    else:
        write_values(fixture, "values", values)
    fixture.write()


def rotation(axis, angle):
    axis = numpy.asarray(axis, dtype=float)
    axis = axis / numpy.linalg.norm(axis)
    k = numpy.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return numpy.eye(3) + numpy.sin(angle) * k + (1 - numpy.cos(angle)) * (k @ k)


def special_matrices():
    """(name, matrix, tolerance class): 2 next to a 2 x 2 Jordan block, 3 next to a 3 x 3 one,
    1 otherwise."""
    s = numpy.array([[2.0, 1.0, 0.5], [-1.0, 3.0, 1.0], [0.5, -2.0, 1.5]])
    si = numpy.linalg.inv(s)
    q = rotation([1.0, 2.0, 3.0], 0.7)
    jordan2 = numpy.array([[2.0, 1.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, -1.0]])
    jordan3 = numpy.array([[3.0, 1.0, 0.0], [0.0, 3.0, 1.0], [0.0, 0.0, 3.0]])
    zero_row = numpy.array([[0.5, -1.25, 2.0], [0.0, 0.0, 0.0], [3.0, 0.75, -0.5]])
    return [
        ("jordan2", jordan2, 2),
        ("jordan2_similar", s @ jordan2 @ si, 2),
        ("jordan3", jordan3, 3),
        ("jordan3_similar", s @ jordan3 @ si, 3),
        ("repeated_symmetric", q @ numpy.diag([2.0, 2.0, 5.0]) @ q.T, 1),
        ("repeated_general", s @ numpy.diag([1.0, 1.0, 4.0]) @ si, 1),
        ("triple_symmetric", q @ numpy.diag([-3.0, -3.0, -3.0]) @ q.T, 1),
        ("rotation_z_90", numpy.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]]), 1),
        ("rotation_axis_30", rotation([1.0, -2.0, 0.5], numpy.pi / 6), 1),
        ("rotation_x_180", numpy.diag([1.0, -1.0, -1.0]), 1),
        ("rotation_axis_180", rotation([0.0, 1.0, 1.0], numpy.pi), 1),
        ("zero_row", zero_row, 1),
        ("zero_rows", numpy.array([[0.0, 0.0, 0.0], [1.5, -2.0, 0.25], [0.0, 0.0, 0.0]]), 1),
        ("zero_row_symmetric", numpy.array([[0.0, 0.0, 0.0], [0.0, 1.0, 2.0], [0.0, 2.0, -3.0]]), 1),
        ("zero", numpy.zeros((3, 3)), 1),
        ("isolated_column", numpy.array([[1.0, 0.0, 2.0], [3.0, 4.0, 5.0], [6.0, 0.0, 7.0]]), 1),
        ("upper_triangular", numpy.array([[1.0, 4.0, -2.0], [0.0, -3.0, 5.0], [0.0, 0.0, 2.0]]), 1),
        ("lower_triangular", numpy.array([[1.0, 0.0, 0.0], [5.0, 2.0, 0.0], [6.0, 7.0, 3.0]]), 1),
    ]


def special_fixture():
    fixture = Fixture("eigen3_handbuilt.txt", "eigen3_oracle.py", SEED,
                      "eigenvalues of hand-built 3 x 3 matrices, numpy.linalg.eig / eigh")
    names = []
    for name, a, tolerance_class in special_matrices():
        symmetric = numpy.array_equal(a, a.T)
        names.append(name)
        fixture.value(name + "_class", tolerance_class)
        fixture.array(name + "_matrix", a.flatten(order="F"))
        write_values(fixture, name, eigenvalues(a, symmetric))
    fixture.value("names", " ".join(names))
    fixture.write()


if __name__ == "__main__":
    random_fixture(False)
    random_fixture(True)
    special_fixture()
