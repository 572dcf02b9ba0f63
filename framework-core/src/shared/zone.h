// Named areas of the map that game events report entering and leaving.
#pragma once

#include "support/string.h"

namespace zarvo {

enum class ZoneShape : u8 { Sphere, Circle, Box };

// A named area. Sphere: centre (a) and radius; circle: centre x, y (a) and
// radius, height ignored; box: minimum (a) and maximum (b). Inclusive.
struct Zone {
    String name;
    ZoneShape shape;
    float a[3];
    float b[3];
    float radius;

    static Zone sphere(StringView name, float x, float y, float z, float radius);
    static Zone circle(StringView name, float x, float y, float radius);
    static Zone box(StringView name, float min_x, float min_y, float min_z, float max_x, float max_y, float max_z);
    Zone clone() const;
    bool same_as(Zone const& other) const;
    bool contains(float x, float y, float z) const;
};

}  // namespace zarvo
