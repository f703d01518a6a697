/*
 * Stateless helpers on Qt's vector and quaternion types, which check for zero lengths before they
 * divide.
 */
#include "vectormath.h"

#include "logcategories.h"

#include <QtMath>

double VectorMath::angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1)
{
    const double lengths = double(vec0.length()) * double(vec1.length());
    if (lengths <= 0.0)
        return 0.0;
    // Rounding can push the cosine of (anti)parallel vectors just past +-1.
    const double cosine = qBound(-1.0, double(QVector3D::dotProduct(vec0, vec1)) / lengths, 1.0);
    return std::acos(cosine);
}

double VectorMath::angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1)
{
    qCDebug(vnDsp) << "X/Y:" << vec0.x() << vec0.y();
    const double angle = angleBetweenVectors(vec0, vec1);
    // For vec0 (0, 1, 0) and vec1 (1, 0, 0) the result is -pi/2; only vec0's y decides the sign,
    // and y = 0 keeps it positive.
    return vec0.y() > 0.0f ? -angle : angle;
}

QVector3D VectorMath::normVectorLength(const QVector3D& vec, float length)
{
    const float current = vec.length();
    if (current <= 0.0f)
        return QVector3D();
    // (3, 0, 4) has length 5, so for length 10 the factor is 2 and the result (6, 0, 8).
    return vec * (length / current);
}

QQuaternion VectorMath::normalQuat(float angle, const QVector3D& axis)
{
    if (axis.isNull())
        return QQuaternion();
    return QQuaternion::fromAxisAndAngle(axis, angle).normalized();
}

QQuaternion VectorMath::quaternionNoRoll(const QQuaternion& quat, double angle)
{
    // Multiplied on the right, so the turn is about the z axis of the already rotated frame, not
    // the fixed one.
    return quat * QQuaternion::fromAxisAndAngle(QVector3D(0.0f, 0.0f, 1.0f), float(angle));
}

QVector3D VectorMath::eulerFromQuaternion(const QQuaternion& quat)
{
    return quat.toEulerAngles();
}

QVector3D VectorMath::quaternionAxis(const QQuaternion& quat, uchar axis, float length)
{
    switch (axis) {
    case 0: return quat.rotatedVector(QVector3D(1.0f, 0.0f, 0.0f)) * length;
    case 1: return quat.rotatedVector(QVector3D(0.0f, 1.0f, 0.0f)) * length;
    case 2: return quat.rotatedVector(QVector3D(0.0f, 0.0f, 1.0f)) * length;
    default: return QVector3D();
    }
}
