#pragma once

#include <cmath>

#include "platform/quartz/Geometry.h"

namespace platform {

// A 2D affine transform in the row-vector convention of the drawing API:
// a point (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform rotation(CGFloat angle) {
    return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
  }
  static AffineTransform scale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform translation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }

  bool isIdentity() const { return *this == AffineTransform{}; }
  Point apply(Point p) const { return Point{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // This transform, then `next`.
  AffineTransform concat(const AffineTransform& next) const {
    return {a * next.a + b * next.c,         a * next.b + b * next.d,
            c * next.a + d * next.c,         c * next.b + d * next.d,
            tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
  }
  bool operator==(const AffineTransform&) const = default;
};

// A layer's 4 × 4 transform, row-vector convention (m41, m42, m43 translate).
struct Transform3D {
  CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static Transform3D identity() { return {}; }
  static Transform3D scale(CGFloat sx, CGFloat sy, CGFloat sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
  }
  // About the z axis; positive angles turn counter-clockwise in an unflipped
  // layer.
  static Transform3D rotationZ(CGFloat angle) {
    Transform3D t;
    t.m11 = std::cos(angle);
    t.m12 = std::sin(angle);
    t.m21 = -std::sin(angle);
    t.m22 = std::cos(angle);
    return t;
  }
  static Transform3D translation(CGFloat tx, CGFloat ty, CGFloat tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
  }
  static Transform3D fromAffine(const AffineTransform& t) {
    Transform3D r;
    r.m11 = t.a;
    r.m12 = t.b;
    r.m21 = t.c;
    r.m22 = t.d;
    r.m41 = t.tx;
    r.m42 = t.ty;
    return r;
  }

  bool isIdentity() const { return *this == Transform3D{}; }
  bool isAffine() const {
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
           m43 == 0 && m44 == 1;
  }
  AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }
  // This transform, then `next`.
  Transform3D concat(const Transform3D& next) const;

  // The planar parts of the transform as a scale followed by a rotation
  // about z, which is how the "transform.scale.*" and "transform.rotation.z"
  // key paths read and write it.
  CGFloat scaleX() const { return std::hypot(m11, m12); }
  CGFloat scaleY() const;
  CGFloat rotationAngleZ() const;
  Transform3D withScaleY(CGFloat sy) const { return recomposed(scaleX(), sy, rotationAngleZ()); }
  Transform3D withScaleX(CGFloat sx) const { return recomposed(sx, scaleY(), rotationAngleZ()); }
  Transform3D withRotationZ(CGFloat angle) const { return recomposed(scaleX(), scaleY(), angle); }

  bool operator==(const Transform3D&) const = default;

 private:
  Transform3D recomposed(CGFloat sx, CGFloat sy, CGFloat angle) const;
};

inline Transform3D Transform3D::concat(const Transform3D& n) const {
  const CGFloat a[4][4] = {{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}};
  const CGFloat b[4][4] = {{n.m11, n.m12, n.m13, n.m14},
                           {n.m21, n.m22, n.m23, n.m24},
                           {n.m31, n.m32, n.m33, n.m34},
                           {n.m41, n.m42, n.m43, n.m44}};
  CGFloat r[4][4] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  }
  return {r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3],
          r[2][0], r[2][1], r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]};
}

inline CGFloat Transform3D::scaleY() const {
  const CGFloat sx = scaleX();
  if (sx == 0) return std::hypot(m21, m22);
  return (m11 * m22 - m12 * m21) / sx;
}

inline CGFloat Transform3D::rotationAngleZ() const {
  if (m11 == 0 && m12 == 0) return 0;
  return std::atan2(m12, m11);
}

inline Transform3D Transform3D::recomposed(CGFloat sx, CGFloat sy, CGFloat angle) const {
  Transform3D t = *this;
  const CGFloat cs = std::cos(angle);
  const CGFloat sn = std::sin(angle);
  // Scale, then rotate: the rows of diag(sx, sy) times the rotation.
  t.m11 = sx * cs;
  t.m12 = sx * sn;
  t.m21 = -sy * sn;
  t.m22 = sy * cs;
  return t;
}

}  // namespace platform
