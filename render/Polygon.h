// Outlines of display objects for hit areas: one outer ring and any number of inner rings.
#pragma once

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

namespace quorvel {

// Clockwise in screen coordinates (y grows downwards) and closed: the last point repeats the first.
template <class T>
using TPolygon = boost::geometry::model::polygon<boost::geometry::model::d2::point_xy<T>>;

} // namespace quorvel
