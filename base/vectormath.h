#pragma once
// Small vector and quaternion operations for the 3D and orientation screens. Degenerate input
// (zero vectors, a rotation about no axis) gives 0, the zero vector or no rotation, never NaN.
#include <QQuaternion>
#include <QVector3D>

class VectorMath
{
public:
    // Angle in radians; 0 when either vector is zero.
    static double angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1);
    // The same angle, negative when vec0 points to positive y.
    static double angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1);
    // vec scaled to the given length; the zero vector stays zero.
    static QVector3D normVectorLength(const QVector3D& vec, float length);
    // Rotation of angle degrees about axis, normalised.
    static QQuaternion normalQuat(float angle, const QVector3D& axis);
    // quat followed by a rotation of angle degrees about z.
    static QQuaternion quaternionNoRoll(const QQuaternion& quat, double angle);
    static double rad2Deg(double radians) { return radians * 57.29577951308232; }
    // Euler angles in degrees: x pitch, y yaw, z roll.
    static QVector3D eulerFromQuaternion(const QQuaternion& quat);
    // The rotated x (0), y (1) or z (2) axis scaled by length; (0, 0, 0) for any other axis.
    static QVector3D quaternionAxis(const QQuaternion& quat, uchar axis, float length = 1.0f);
};
