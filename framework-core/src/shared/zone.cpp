/*
 * Builds, copies and compares zones and tests points against them; the factories zero the fields a
 * shape does not use, so same_as can compare all of them whatever the shape.
 */
#include "shared/zone.h"

#include "support/memory.h"

namespace zarvo {

Zone Zone::sphere(StringView name, float x, float y, float z, float radius) {
    return Zone{String(name), ZoneShape::Sphere, {x, y, z}, {0, 0, 0}, radius};
}

Zone Zone::circle(StringView name, float x, float y, float radius) {
    return Zone{String(name), ZoneShape::Circle, {x, y, 0}, {0, 0, 0}, radius};
}

// The corners are stored as given: with a minimum above its maximum on one axis, contains is false
// for every point.
Zone Zone::box(StringView name, float min_x, float min_y, float min_z, float max_x, float max_y, float max_z) {
    return Zone{String(name), ZoneShape::Box, {min_x, min_y, min_z}, {max_x, max_y, max_z}, 0};
}

Zone Zone::clone() const {
    return Zone{name.clone(), shape, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}, radius};
}

bool Zone::same_as(Zone const& other) const {
    // Bit for bit: a NaN corner equals itself here.
    return name == other.name.view() && shape == other.shape && mem_compare(a, other.a, sizeof a) == 0 &&
           mem_compare(b, other.b, sizeof b) == 0 && mem_compare(&radius, &other.radius, sizeof radius) == 0;
}

// Comparing squares needs no root: a sphere of radius 5 around the origin takes in (3, 4, 0), as
// 25 <= 25. A NaN in a coordinate the shape uses counts as outside.
bool Zone::contains(float x, float y, float z) const {
    float dx = x - a[0], dy = y - a[1], dz = z - a[2];
    switch (shape) {
    case ZoneShape::Sphere: return dx * dx + dy * dy + dz * dz <= radius * radius;
    case ZoneShape::Circle: return dx * dx + dy * dy <= radius * radius;
    case ZoneShape::Box:
        return x >= a[0] && x <= b[0] && y >= a[1] && y <= b[1] && z >= a[2] && z <= b[2];
    }
    return false;
}

}  // namespace zarvo
