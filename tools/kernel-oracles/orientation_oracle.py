"""Orientation filter oracle: the gradient-descent filter and the complementary filter with
integral feedback, each in its full form (gyroscope, accelerometer, magnetometer) and its reduced
form, step by step in plain Python floats (IEEE doubles, no fused operations), every formula
written term by term in the order the filters define it.

Guards: a step with a non-finite input leaves q and the integral terms as they were; the
gradient-descent feedback is skipped when the gradient's norm is 0 or not finite.

Standard library only. Inputs are stored in the fixtures (they use sin and cos), next to the
expected quaternion after each step."""
import math
import os
import random
import sys

SEED = 6110
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "processing", "data")

GYRO_ERROR = math.pi / 3.0
BETA = math.sqrt(0.75) * GYRO_ERROR
TWO_KP = 20.0
TWO_KI = 10.0

assert BETA == 0.9068996821171088


class State:
    def __init__(self):
        self.q0, self.q1, self.q2, self.q3 = 1.0, 0.0, 0.0, 0.0
        self.ix, self.iy, self.iz = 0.0, 0.0, 0.0

    def reset_q(self):
        self.q0, self.q1, self.q2, self.q3 = 1.0, 0.0, 0.0, 0.0


def is_zero(x, y, z):
    return x == 0.0 and y == 0.0 and z == 0.0


def finite(*values):
    return all(math.isfinite(v) for v in values)


def normalise3(x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    return x / n, y / n, z / n


def normalise_q(s):
    n = math.sqrt(s.q0 * s.q0 + s.q1 * s.q1 + s.q2 * s.q2 + s.q3 * s.q3)
    s.q0, s.q1, s.q2, s.q3 = s.q0 / n, s.q1 / n, s.q2 / n, s.q3 / n


def gyro_rate(s, gx, gy, gz):
    q0, q1, q2, q3 = s.q0, s.q1, s.q2, s.q3
    qd0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz)
    qd1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy)
    qd2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx)
    qd3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx)
    return qd0, qd1, qd2, qd3


def feedback(qd, grad):
    """qd - beta * normalised gradient; the gradient is left out when its norm is 0 or not finite."""
    s0, s1, s2, s3 = grad
    n = math.sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3)
    if n == 0.0 or not math.isfinite(n):
        return qd
    s0, s1, s2, s3 = s0 / n, s1 / n, s2 / n, s3 / n
    return qd[0] - BETA * s0, qd[1] - BETA * s1, qd[2] - BETA * s2, qd[3] - BETA * s3


def integrate(s, qd, dt):
    s.q0 += qd[0] * dt
    s.q1 += qd[1] * dt
    s.q2 += qd[2] * dt
    s.q3 += qd[3] * dt
    normalise_q(s)


def madgwick_imu(s, dt, gx, gy, gz, ax, ay, az):
    if not finite(gx, gy, gz, ax, ay, az):
        return
    qd = gyro_rate(s, gx, gy, gz)
    if not is_zero(ax, ay, az):
        ax, ay, az = normalise3(ax, ay, az)
        q0, q1, q2, q3 = s.q0, s.q1, s.q2, s.q3
        s0 = 4 * q0 * (q2 * q2) + 2 * q2 * ax + 4 * q0 * (q1 * q1) - 2 * q1 * ay
        s1 = (4 * q1 * (q3 * q3) - 2 * q3 * ax + 4 * (q0 * q0) * q1 - 2 * q0 * ay - 4 * q1
              + 8 * q1 * (q1 * q1) + 8 * q1 * (q2 * q2) + 4 * q1 * az)
        s2 = (4 * (q0 * q0) * q2 + 2 * q0 * ax + 4 * q2 * (q3 * q3) - 2 * q3 * ay - 4 * q2
              + 8 * q2 * (q1 * q1) + 8 * q2 * (q2 * q2) + 4 * q2 * az)
        s3 = 4 * (q1 * q1) * q3 - 2 * q1 * ax + 4 * (q2 * q2) * q3 - 2 * q2 * ay
        qd = feedback(qd, (s0, s1, s2, s3))
    integrate(s, qd, dt)


def madgwick(s, dt, gx, gy, gz, ax, ay, az, mx, my, mz):
    if not finite(gx, gy, gz, ax, ay, az, mx, my, mz):
        return
    if is_zero(mx, my, mz):
        madgwick_imu(s, dt, gx, gy, gz, ax, ay, az)
        return
    qd = gyro_rate(s, gx, gy, gz)
    if not is_zero(ax, ay, az):
        ax, ay, az = normalise3(ax, ay, az)
        mx, my, mz = normalise3(mx, my, mz)
        q0, q1, q2, q3 = s.q0, s.q1, s.q2, s.q3
        hx = (mx * (q0 * q0) - 2 * q0 * my * q3 + 2 * q0 * mz * q2 + mx * (q1 * q1) + 2 * q1 * my * q2
              + 2 * q1 * mz * q3 - mx * (q2 * q2) - mx * (q3 * q3))
        hy = (2 * q0 * mx * q3 + my * (q0 * q0) - 2 * q0 * mz * q1 + 2 * q1 * mx * q2 - my * (q1 * q1)
              + my * (q2 * q2) + 2 * q2 * mz * q3 - my * (q3 * q3))
        b = math.sqrt(hx * hx + hy * hy)
        z = (-2 * q0 * mx * q2 + 2 * q0 * my * q1 + mz * (q0 * q0) + 2 * q1 * mx * q3 - mz * (q1 * q1)
             + 2 * q2 * my * q3 - mz * (q2 * q2) + mz * (q3 * q3))
        f1 = 2 * (q1 * q3 - q0 * q2) - ax
        f2 = 2 * (q0 * q1 + q2 * q3) - ay
        f3 = 1 - 2 * (q1 * q1) - 2 * (q2 * q2) - az
        f4 = b * (0.5 - q2 * q2 - q3 * q3) + z * (q1 * q3 - q0 * q2) - mx
        f5 = b * (q1 * q2 - q0 * q3) + z * (q0 * q1 + q2 * q3) - my
        f6 = b * (q0 * q2 + q1 * q3) + z * (0.5 - q1 * q1 - q2 * q2) - mz
        s0 = -2 * q2 * f1 + 2 * q1 * f2 - z * q2 * f4 + (-b * q3 + z * q1) * f5 + b * q2 * f6
        s1 = (2 * q3 * f1 + 2 * q0 * f2 - 4 * q1 * f3 + z * q3 * f4 + (b * q2 + z * q0) * f5
              + (b * q3 - 2 * z * q1) * f6)
        s2 = (-2 * q0 * f1 + 2 * q3 * f2 - 4 * q2 * f3 + (-2 * b * q2 - z * q0) * f4 + (b * q1 + z * q3) * f5
              + (b * q0 - 2 * z * q2) * f6)
        s3 = 2 * q1 * f1 + 2 * q2 * f2 + (-2 * b * q3 + z * q1) * f4 + (-b * q0 + z * q2) * f5 + b * q1 * f6
        qd = feedback(qd, (s0, s1, s2, s3))
    integrate(s, qd, dt)


def mahony_integrate(s, dt, gx, gy, gz):
    gx *= 0.5 * dt
    gy *= 0.5 * dt
    gz *= 0.5 * dt
    qa, qb, qc, qd = s.q0, s.q1, s.q2, s.q3
    s.q0 += -qb * gx - qc * gy - qd * gz
    s.q1 += qa * gx + qc * gz - qd * gy
    s.q2 += qa * gy - qb * gz + qd * gx
    s.q3 += qa * gz + qb * gy - qc * gx
    normalise_q(s)


def mahony_feedback(s, dt, gx, gy, gz, ex, ey, ez):
    s.ix += TWO_KI * ex * dt
    s.iy += TWO_KI * ey * dt
    s.iz += TWO_KI * ez * dt
    gx += s.ix
    gy += s.iy
    gz += s.iz
    gx += TWO_KP * ex
    gy += TWO_KP * ey
    gz += TWO_KP * ez
    return gx, gy, gz


def mahony_imu(s, dt, gx, gy, gz, ax, ay, az):
    if not finite(gx, gy, gz, ax, ay, az):
        return
    if not is_zero(ax, ay, az):
        ax, ay, az = normalise3(ax, ay, az)
        q0, q1, q2, q3 = s.q0, s.q1, s.q2, s.q3
        vx = q1 * q3 - q0 * q2
        vy = q0 * q1 + q2 * q3
        vz = q0 * q0 - 0.5 + q3 * q3
        ex = ay * vz - az * vy
        ey = az * vx - ax * vz
        ez = ax * vy - ay * vx
        gx, gy, gz = mahony_feedback(s, dt, gx, gy, gz, ex, ey, ez)
    mahony_integrate(s, dt, gx, gy, gz)


def mahony(s, dt, gx, gy, gz, ax, ay, az, mx, my, mz):
    if not finite(gx, gy, gz, ax, ay, az, mx, my, mz):
        return
    if is_zero(mx, my, mz):
        mahony_imu(s, dt, gx, gy, gz, ax, ay, az)
        return
    if not is_zero(ax, ay, az):
        ax, ay, az = normalise3(ax, ay, az)
        mx, my, mz = normalise3(mx, my, mz)
        q0, q1, q2, q3 = s.q0, s.q1, s.q2, s.q3
        hx = 2 * (mx * (0.5 - q2 * q2 - q3 * q3) + my * (q1 * q2 - q0 * q3) + mz * (q1 * q3 + q0 * q2))
        hy = 2 * (mx * (q1 * q2 + q0 * q3) + my * (0.5 - q1 * q1 - q3 * q3) + mz * (q2 * q3 - q0 * q1))
        bx = math.sqrt(hx * hx + hy * hy)
        bz = 2 * (mx * (q1 * q3 - q0 * q2) + my * (q2 * q3 + q0 * q1) + mz * (0.5 - q1 * q1 - q2 * q2))
        vx = q1 * q3 - q0 * q2
        vy = q0 * q1 + q2 * q3
        vz = q0 * q0 - 0.5 + q3 * q3
        wx = bx * (0.5 - q2 * q2 - q3 * q3) + bz * (q1 * q3 - q0 * q2)
        wy = bx * (q1 * q2 - q0 * q3) + bz * (q0 * q1 + q2 * q3)
        wz = bx * (q0 * q2 + q1 * q3) + bz * (0.5 - q1 * q1 - q2 * q2)
        ex = (ay * vz - az * vy) + (my * wz - mz * wy)
        ey = (az * vx - ax * vz) + (mz * wx - mx * wz)
        ez = (ax * vy - ay * vx) + (mx * wy - my * wx)
        gx, gy, gz = mahony_feedback(s, dt, gx, gy, gz, ex, ey, ez)
    mahony_integrate(s, dt, gx, gy, gz)


# ---- inputs ---------------------------------------------------------------------------------------

def qmul(a, b):
    return (a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0])


def axis_angle(axis, angle):
    x, y, z = normalise3(*axis)
    s = math.sin(angle / 2.0)
    return (math.cos(angle / 2.0), x * s, y * s, z * s)


def to_body(q, v):
    """The earth-frame vector v seen in the body frame of orientation q."""
    conj = (q[0], -q[1], -q[2], -q[3])
    r = qmul(qmul(conj, (0.0, v[0], v[1], v[2])), q)
    return r[1], r[2], r[3]


GRAVITY = (0.0, 0.0, 1.0)
FIELD = (0.42, 0.0, -0.81)


class Inputs:
    def __init__(self):
        self.columns = {k: [] for k in ("gx", "gy", "gz", "ax", "ay", "az", "mx", "my", "mz")}
        self.sensors = [0]

    def add(self, g, a, m):
        for key, value in zip(("gx", "gy", "gz", "ax", "ay", "az", "mx", "my", "mz"), g + a + m):
            self.columns[key].append(float(value))

    def __len__(self):
        return len(self.columns["gx"])

    def new_sensor(self):
        self.sensors.append(len(self))


def tilted_rotation(inputs, rng, count, rate_hz, axis, omega, start, noise, magnetometer):
    """A body turning at a constant rate about a tilted body axis; magnetometer is "on", "off"
    or a period: present for the first half of each period, exactly zero for the rest."""
    dt = 1.0 / rate_hz
    u = normalise3(*axis)
    for i in range(count):
        q = qmul(start, axis_angle(u, omega * dt * i))
        g = tuple(omega * c + noise * (rng.random() - 0.5) for c in u)
        a = tuple(c + noise * (rng.random() - 0.5) for c in to_body(q, GRAVITY))
        m = tuple(c + noise * (rng.random() - 0.5) for c in to_body(q, FIELD))
        present = magnetometer == "on" or (isinstance(magnetometer, int) and i % magnetometer < magnetometer // 2)
        inputs.add(g, a, m if present else (0.0, 0.0, 0.0))


def static_tilt(inputs, count, tilt, magnetometer):
    a = to_body(tilt, GRAVITY)
    m = to_body(tilt, FIELD) if magnetometer else (0.0, 0.0, 0.0)
    for _ in range(count):
        inputs.add((0.0, 0.0, 0.0), a, m)


def special_samples(inputs, rng):
    """Exact zero accelerometer and magnetometer vectors, the zero gradient at rest and
    non-finite inputs."""
    inf, nan = float("inf"), float("nan")
    for _ in range(5):
        inputs.add((0.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, 0.0, 0.0))
    g = (0.3, -0.2, 0.5)
    inputs.add(g, (0.0, 0.0, 0.0), (0.4, 0.1, -0.8))
    inputs.add(g, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    inputs.add(g, (0.1, 0.2, 0.9), (0.0, 0.0, 0.0))
    inputs.add((nan, 0.0, 0.0), (0.1, 0.2, 0.9), (0.4, 0.1, -0.8))
    inputs.add(g, (0.1, inf, 0.9), (0.4, 0.1, -0.8))
    inputs.add(g, (0.1, 0.2, 0.9), (0.4, 0.1, -inf))
    inputs.add(g, (0.1, 0.2, 0.9), (nan, 0.1, -0.8))
    for _ in range(20):
        inputs.add((0.0, 0.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    for _ in range(10):
        inputs.add(tuple(rng.random() - 0.5 for _ in range(3)), (0.0, 0.0, 0.0),
                   tuple(rng.random() - 0.5 for _ in range(3)))


def run(step, inputs, rate_hz):
    dt = 1.0 / float(rate_hz)
    s = State()
    out = {k: [] for k in ("q0", "q1", "q2", "q3")}
    c = inputs.columns
    for i in range(len(inputs)):
        if i in inputs.sensors:
            s.reset_q()
        g = (c["gx"][i], c["gy"][i], c["gz"][i])
        a = (c["ax"][i], c["ay"][i], c["az"][i])
        m = (c["mx"][i], c["my"][i], c["mz"][i])
        if step == "madgwick":
            madgwick(s, dt, *(g + a + m))
        elif step == "madgwick_imu":
            madgwick_imu(s, dt, *(g + a))
        elif step == "mahony":
            mahony(s, dt, *(g + a + m))
        else:
            mahony_imu(s, dt, *(g + a))
        out["q0"].append(s.q0)
        out["q1"].append(s.q1)
        out["q2"].append(s.q2)
        out["q3"].append(s.q3)
    return out


def write(name, title, step, rate_hz, inputs):
    out = run(step, inputs, rate_hz)
    lines = ["# %s" % title,
             "# written by tools/kernel-oracles/orientation_oracle.py, seed %d, python %d.%d"
             % (SEED, sys.version_info[0], sys.version_info[1]),
             "step %s" % step,
             "rate %d" % rate_hz,
             "sensors %s" % " ".join(str(i) for i in inputs.sensors)]
    arrays = dict(inputs.columns)
    if step.endswith("_imu"):
        for key in ("mx", "my", "mz"):
            del arrays[key]
    arrays.update(out)
    for key, values in arrays.items():
        lines.append("@%s %d" % (key, len(values)))
        lines.extend(float(v).hex() for v in values)
    text = "\n".join(lines) + "\n"
    if len(text) >= 200 * 1024:
        sys.exit("%s would be %d bytes, over the 200 KB bound" % (name, len(text)))
    path = os.path.join(DATA_DIR, name)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote %s (%d bytes)" % (path, len(text)))


def case_inputs(seed, magnetometer):
    rng = random.Random(seed)
    inputs = Inputs()
    special_samples(inputs, rng)
    tilt = axis_angle((1.0, 0.4, 0.0), 0.6)
    tilted_rotation(inputs, rng, 180, 100, (0.3, -0.5, 0.8), 2.5, tilt, 0.02, magnetometer)
    tilted_rotation(inputs, rng, 180, 100, (-0.9, 0.2, 0.4), -4.0, axis_angle((0.0, 1.0, 1.0), 1.1), 0.02, magnetometer)
    static_tilt(inputs, 150, axis_angle((0.2, -1.0, 0.3), 0.9), magnetometer != "off")
    tilted_rotation(inputs, rng, 60, 100, (0.0, 0.0, 1.0), 12.0, tilt, 0.02, magnetometer)
    return inputs


def two_sensors(seed, magnetometer):
    """Two sensors in a row through one state: q starts again, the integral terms carry on."""
    rng = random.Random(seed)
    inputs = Inputs()
    tilted_rotation(inputs, rng, 280, 50, (0.5, 0.5, 0.7), 1.5, axis_angle((1.0, 0.0, 0.0), 0.8), 0.02, magnetometer)
    inputs.new_sensor()
    tilted_rotation(inputs, rng, 280, 50, (-0.2, 0.9, 0.1), -2.0, axis_angle((0.3, 0.3, 1.0), 2.0), 0.02, magnetometer)
    return inputs


def main():
    os.makedirs(DATA_DIR, exist_ok=True)
    write("orientation_madgwick_full.txt", "gradient descent, full form, magnetometer 10 of every 20 samples",
          "madgwick", 100, case_inputs(SEED, 20))
    write("orientation_madgwick_imu.txt", "gradient descent, reduced form", "madgwick_imu", 100,
          case_inputs(SEED + 1, "off"))
    write("orientation_mahony_full.txt", "integral feedback, full form, magnetometer 16 of every 32 samples",
          "mahony", 100, case_inputs(SEED + 2, 32))
    write("orientation_mahony_imu.txt", "integral feedback, reduced form", "mahony_imu", 100,
          case_inputs(SEED + 3, "off"))
    write("orientation_mahony_two_sensors.txt", "integral feedback, full form, two sensors in a row",
          "mahony", 50, two_sensors(SEED + 4, "on"))


if __name__ == "__main__":
    main()
