#pragma once
// Cubic Bezier curves for the score's slurs and ties, on screen and on the printer. A curve
// is flattened with integer de Casteljau steps (coordinates times 512) into at most 64
// points; a curve with thickness becomes a filled crescent: the centre curve, then a second
// curve with its first inner control point displaced, drawn back to the start. The points go
// through the drawing layer's point buffer (128 points, exactly 2 x 63 + 2) and its
// coordinate scaling. User-interface thread only.

#include <cstdint>
#include "shell/drawing/drawing_context.h"
#include "song/model/classic_geometry.h"

// Control points in the order start, end, first inner, second inner: the curve runs
// start -> first inner -> second inner -> end.
using CurvePoints = ClassicPoint[4];

inline constexpr int16_t kCurveMinSteps = 8;
inline constexpr int16_t kCurveMaxSteps = 63;

// Draws the curve with the current pen (thickness 0: a thin open line) or brush (a filled
// crescent); thickness is in the caller's units and goes through the scaling. Nothing is
// drawn when the control points' bounds lie outside the clip.
void draw_curve(const CurvePoints& points, int16_t thickness);
// The steps of a curve of the device thickness: 5 tx ty, kept to 8..63.
int16_t curve_steps(int16_t thickness_x, int16_t thickness_y);
// Writes n + 1 points: the start, n - 1 inner points and the end; answers n + 1.
int16_t bezier_points(ClassicPoint* out, const CurvePoints& points, int16_t n);
// Fills the polygon with the centre curve and the displaced curve back (2n + 2 points);
// false when only the centre curve (n + 1 points) could be built.
bool build_thick_curve(ClassicPolygon& poly, const CurvePoints& points, int16_t n, int16_t thickness_x,
                       int16_t thickness_y);
// The control points of the second edge: the curve reversed with its first inner control
// point (out[3]) displaced across the chord. False, with out reversed but not displaced,
// when the chord has dx + dy = 0 or the displacement comes out as nothing.
bool offset_curve(CurvePoints& out, const CurvePoints& points, int16_t thickness_x, int16_t thickness_y);
// The smallest rectangle holding the four control points.
void bezier_bounds(ClassicRect& out, const CurvePoints& points);
// Hand the points as they are (untransformed) to the system's winding polygon fill and to
// its polyline, through the point buffer.
void fill_polygon_points(const ClassicPolygon& poly);
void polyline_points(const ClassicPoint* points, int16_t count);
