/*
 * Turns up to nine loose floats into a region of space, then draws points from it or tests points
 * against it. set() must run first: it reduces the arguments to a base point, axes and constants,
 * and generate() and within() only read them. The same fields mean different things per kind, so a
 * change to one case of set() has to be matched in both readers and in the particle code that uses
 * the fields directly.
 */
#include "particles/domain.h"

#include <cmath>

#include "particles/particle_random.h"

namespace ombrel {
namespace {

// u and v complete the unit axis n to a right-handed frame. The auxiliary vector switches
// only when the axis is almost exactly along x, where (1, 0, 0) would be nearly parallel.
void basis(const Vector3& n, Vector3& u, Vector3& v) {
    const Vector3 w = std::fabs(double(n.x)) > 0.999 ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    // Removes the part of w along n, which leaves a perpendicular. For n = (0, 0, 1) this gives u
    // = (1, 0, 0) and v = (0, 1, 0). It relies on n having unit length.
    u = normalizeRaw(w - n * Dot(n, w));
    v = Cross(n, u);
}

void orderRadii(float first, float second, float& larger, float& smaller) {
    if (first > second) {
        larger = first;
        smaller = second;
    } else {
        larger = second;
        smaller = first;
    }
}

// A planar region spanned by two edges: the edge lengths stay for pAvoid's nearest-edge test.
void planarEdges(Domain& d) {
    // Despite their names these two hold plain edge lengths here. radius1 becomes the plane
    // offset, so that Dot(p2, x) + radius1 is the signed distance of x from the plane.
    d.radius1Sqr = Length(d.u);
    d.radius2Sqr = Length(d.v);
    const Vector3 uh = divide(d.u, d.radius1Sqr);
    const Vector3 vh = divide(d.v, d.radius2Sqr);
    d.p2 = normalizeRaw(Cross(uh, vh));
    d.radius1 = -Dot(d.p2, d.p1);
}

}  // namespace

void Domain::set(int32_t kind, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                 float a8) {
    type = kind;
    const Vector3 P{a0, a1, a2}, Q{a3, a4, a5}, R{a6, a7, a8};
    switch (kind) {
        case PDPoint:
            p1 = P;
            break;
        case PDLine:
            p1 = P;
            p2 = Q - P;
            break;
        case PDTriangle:
            p1 = P;
            u = Q - P;
            v = R - P;
            planarEdges(*this);
            break;
        case PDRectangle:
            p1 = P;
            // Here the second and third triples are edge vectors already, whereas the triangle
            // gets corners and subtracts P.
            u = Q;
            v = R;
            planarEdges(*this);
            break;
        case PDPlane:
            p1 = P;
            p2 = normalizeRaw(Q);
            radius1 = -Dot(p1, p2);
            break;
        case PDBox:
            p1 = {a0 < a3 ? a0 : a3, a1 < a4 ? a1 : a4, a2 < a5 ? a2 : a5};
            p2 = {a0 < a3 ? a3 : a0, a1 < a4 ? a4 : a1, a2 < a5 ? a5 : a2};
            break;
        case PDSphere:
            p1 = P;
            orderRadii(a3, a4, radius1, radius2);
            radius1Sqr = radius1 * radius1;
            radius2Sqr = radius2 * radius2;
            break;
        case PDCylinder:
        case PDCone: {
            p1 = P;
            p2 = Q - P;
            orderRadii(a6, a7, radius1, radius2);
            radius1Sqr = radius1 * radius1;
            const float len2 = LengthSq(p2);
            // Stores 1 / |axis|², so that within() gets the fraction along the axis from one dot
            // product. A zero-length axis stores 0, which makes that fraction 0.
            radius2Sqr = len2 == 0.0f ? 0.0f : 1.0f / len2;
            basis(normalizeRaw(p2), u, v);
            break;
        }
        case PDBlob: {
            p1 = P;
            radius1 = a3;
            const float inv = 1.0f / a3;
            // The normal density's constant is a double: the product is rounded to float once.
            radius2 = float(double(inv) * 0.39894228040143265);
            // With radius2 this completes the normal density: exp(d² × radius2Sqr) × radius2, d
            // being the distance from p1.
            radius2Sqr = -0.5f * (inv * inv);
            break;
        }
        case PDDisc:
            p1 = P;
            p2 = normalizeRaw(Q);
            orderRadii(a6, a7, radius1, radius2);
            basis(p2, u, v);
            // The disc needs radius1 and radius2 for its rim and hole, so its plane offset goes
            // here.
            radius1Sqr = -Dot(p2, p1);
            break;
        default:
            break;
    }
}

Vector3 Domain::generate(ParticleRandom& random) const {
    switch (type) {
        case PDPoint:
        case PDPlane:
            return p1;
        case PDLine:
            return p1 + p2 * random.drand();
        case PDTriangle: {
            const float r1 = random.drand();
            const float r2 = random.drand();
            // A pair beyond the diagonal is mirrored back into the triangle: 0.7 and 0.6 become
            // 0.3 and 0.4. Without it the points would fill the whole parallelogram.
            if (r1 + r2 >= 1.0f) return p1 + u * (1.0f - r1) + v * (1.0f - r2);
            return p1 + u * r1 + v * r2;
        }
        case PDBox: {
            Vector3 out;
            out.x = p1.x + random.drand() * (p2.x - p1.x);
            out.y = p1.y + random.drand() * (p2.y - p1.y);
            out.z = p1.z + random.drand() * (p2.z - p1.z);
            return out;
        }
        case PDSphere: {
            Vector3 d;
            // Separate statements fix the order of the draws, z first; reordering them changes the
            // points produced from the same random sequence.
            d.z = random.drand() - 0.5f;
            d.y = random.drand() - 0.5f;
            d.x = random.drand() - 0.5f;
            d = normalizeRaw(d);
            if (radius1 != radius2) {
                const float rho = radius2 + random.drand() * (radius1 - radius2);
                return p1 + d * rho;
            }
            return p1 + d * radius1;
        }
        case PDCylinder:
        case PDCone: {
            const float t = random.drand();
            const float theta = random.drand() * 6.2831855f;
            const float rho = radius2 + random.drand() * (radius1 - radius2);
            float a = rho * std::cos(theta);
            float b = rho * std::sin(theta);
            // Shrinking the offset by t puts the apex at p1 and the full radius at p1 + p2.
            if (type == PDCone) {
                a *= t;
                b *= t;
            }
            return p1 + p2 * t + u * a + v * b;
        }
        case PDBlob: {
            Vector3 out;
            out.x = p1.x + random.gaussian(radius1);
            out.y = p1.y + random.gaussian(radius1);
            out.z = p1.z + random.gaussian(radius1);
            return out;
        }
        case PDDisc: {
            const float theta = random.drand() * 6.2831855f;
            const float rho = radius2 + random.drand() * (radius1 - radius2);
            return p1 + u * (rho * std::cos(theta)) + v * (rho * std::sin(theta));
        }
        case PDRectangle: {
            const float r1 = random.drand();
            const float r2 = random.drand();
            // The first draw goes along v and the second along u.
            return p1 + u * r2 + v * r1;
        }
        default:
            return {};
    }
}

bool Domain::within(const Vector3& x, ParticleRandom& random) const {
    switch (type) {
        case PDPlane:
            return Dot(p2, x) >= -radius1;
        case PDBox:
            return x.x >= p1.x && x.x <= p2.x && x.y >= p1.y && x.y <= p2.y && x.z >= p1.z && x.z <= p2.z;
        case PDSphere: {
            const float d2 = LengthSq(x - p1);
            return d2 >= radius2Sqr && d2 <= radius1Sqr;
        }
        case PDCylinder:
        case PDCone: {
            const Vector3 w = x - p1;
            const float t = Dot(w, p2) * radius2Sqr;
            // Written as a negated test so that a NaN fraction is rejected too.
            if (!(t >= 0.0f && t <= 1.0f)) return false;
            const float d2 = LengthSq(w - p2 * t);
            if (type == PDCylinder) return d2 <= radius1Sqr && d2 >= radius2 * radius2;
            const float outer = t * radius1, inner = t * radius2;
            return d2 <= outer * outer && d2 >= inner * inner;
        }
        case PDBlob: {
            const float d2 = LengthSq(x - p1);
            // Random membership: the chance falls off with distance. With radius1 = 1 the limit is
            // about 0.399 at the centre and 0.242 at distance 1.
            return random.drand() < std::exp(d2 * radius2Sqr) * radius2;
        }
        default:
            // Points, lines, triangles, discs and rectangles contain nothing, so a sink that kills
            // what is outside such a domain empties the group.
            return false;
    }
}

}  // namespace ombrel
