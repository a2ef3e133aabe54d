// The stand-in's pixel layer: a software rasteriser that viewports draw into and write as PNG.
//
// Coordinates. Window pixels, x to the right and y down, continuous: pixel (i, j) covers [i, i + 1) x
// [j, j + 1) and its centre is (i + 0.5, j + 0.5). Integer pixel coordinates may be passed as they are.
// Points are Point3: x and y in pixels, z the depth (smaller is nearer; the caller chooses the unit).
//
// Triangles cover the pixels whose centres lie inside them, by the top-left rule, so two triangles that
// share an edge never both draw a pixel of it and leave no gap. Vertices are snapped to 1/256 pixel and
// the coverage computed in exact integers. Both windings are drawn (culling is the caller's choice).
// A triangle reaching beyond kGuardBand pixels is first clipped to that band, in double precision and from
// the nearer end of each edge; only then can a shared edge move, by a fraction of 1/256 pixel as long as
// one end of it lies within some 10^12 pixels of the canvas. Triangles test and write the depth buffer: a
// pixel is drawn where the interpolated depth is strictly less than the stored one.
//
// Lines are 1 pixel wide, from the pixel under one end to the pixel under the other, both included,
// following Bresenham's choice of pixels (a tie goes to the larger minor coordinate, whichever end comes
// first), so a line and its reverse set the same pixels, and clipping to the canvas moves none (ends
// beyond 2^24 pixels are first clipped to that band, like triangles to theirs). They do not write depth; in
// DepthMode::Test a pixel is drawn where the line's depth is at most the stored depth plus kLineDepthBias x
// max(1, |stored|), so edges drawn over their own faces stay visible.
//
// FillTriangles and DrawMarkers draw many at once in bands of rows, in parallel. Each pixel still sees its
// triangles or markers in the order given, so the result is that of the single calls one after another,
// byte for byte, whatever the number of threads.
//
// Bad coordinates never cost more than the canvas: NaN vertices draw nothing, huge ones are clipped, and
// the work of a call is bounded by the pixels it can touch (plus one step per row for a triangle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "sdk/geom.h"
#include "sdk/viewport.h"

namespace standin {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A colour with components from 0 to 1 (as GraphicsWindow::setColor takes it), clamped; NaN gives 0.
Rgb8 ToRgb8(const Point3& c);

// A triangle for Canvas::FillTriangles: its corners and their colours.
struct CanvasTriangle {
    Point3 a, b, c;
    Rgb8 ca, cb, cc;
};

enum class DepthMode {
    Test,    // drawn only where not hidden by what the depth buffer holds
    Always,  // drawn on top of everything
};

// Flat Lambert shading: `base` lit by a directional light plus ambient light. Both sides of a face are
// lit alike. `viewNormal` is the face's normal in view space (x right, y up, the camera looking down -z),
// `toLight` the direction towards the light in view space (by default a headlight). Neither needs unit
// length; a zero or non-finite normal gives the ambient share only.
inline constexpr float kDefaultAmbient = 0.25f;
Rgb8 ShadeLambert(const Point3& viewNormal, Rgb8 base, const Point3& toLight = Point3(0.0f, 0.0f, 1.0f),
                  float ambient = kDefaultAmbient);

class Canvas {
  public:
    static constexpr int kMaxSide = 16384;
    static constexpr float kGuardBand = 1048576.0f;  // 2^20 pixels
    static constexpr float kLineDepthBias = 1e-3f;

    // A black canvas with an empty depth buffer (+infinity). Throws std::invalid_argument unless each
    // side is from 1 to kMaxSide.
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Fills every pixel with the colour and empties the depth buffer.
    void Clear(Rgb8 background);
    // Like Clear, shading from `top` at the top row to `bottom` at the bottom row.
    void ClearGradient(Rgb8 top, Rgb8 bottom);

    void FillTriangle(const Point3& a, const Point3& b, const Point3& c, Rgb8 colour);
    // Colours interpolated from the vertices'.
    void FillTriangle(const Point3& a, const Point3& b, const Point3& c, Rgb8 ca, Rgb8 cb, Rgb8 cc);

    // As FillTriangle for each in turn (see above).
    void FillTriangles(std::span<const CanvasTriangle> triangles);

    void DrawLine(const Point3& a, const Point3& b, Rgb8 colour, DepthMode mode = DepthMode::Test);
    // Colour interpolated from a's to b's.
    void DrawLine(const Point3& a, const Point3& b, Rgb8 ca, Rgb8 cb, DepthMode mode = DepthMode::Test);
    // Segments from each point to the next, and from the last to the first when closed. `segmentOn`,
    // when given, holds one flag per segment (count - 1, or count when closed): zero skips the segment.
    // `colours`, when given, holds one colour per point, interpolated along each segment.
    // Throws std::invalid_argument for a negative count, or NULL points with a positive count.
    void DrawPolyline(const Point3* points, int count, bool closed, const int* segmentOn, Rgb8 colour,
                      DepthMode mode = DepthMode::Test);
    void DrawPolyline(const Point3* points, const Rgb8* colours, int count, bool closed, const int* segmentOn,
                      DepthMode mode = DepthMode::Test);

    // SM_DOT_MRKR: a filled 3 x 3 dot; POINT_MRKR: the one pixel; any other type: a cross with arms of
    // 2 pixels. Centred on the pixel under `p`.
    void DrawMarker(MarkerType type, const Point3& p, Rgb8 colour, DepthMode mode = DepthMode::Test);
    // As DrawMarker at each point in turn (see above).
    void DrawMarkers(MarkerType type, std::span<const Point3> points, Rgb8 colour,
                     DepthMode mode = DepthMode::Test);

    // Throws std::out_of_range outside the canvas.
    Rgb8 Pixel(int x, int y) const;
    float Depth(int x, int y) const;
    std::size_t CountPixelsDifferentFrom(Rgb8 colour) const;
    // Colour writes since construction (a pixel drawn twice counts twice): the overdraw.
    std::uint64_t Writes() const { return writes_; }
    // The colours, row by row from the top, 3 bytes (r, g, b) per pixel.
    using Bytes = std::vector<std::uint8_t, PageAllocator<std::uint8_t>>;
    const Bytes& RgbBytes() const { return rgb_; }

    // An 8-bit RGB PNG of the canvas.
    std::vector<std::uint8_t> EncodePng() const;
    // Throws std::runtime_error naming the path when it cannot be written.
    void WritePng(const std::string& path) const;
    // Reads a PNG back (any PNG stb decodes, converted to RGB) with an empty depth buffer. Throws
    // std::runtime_error for bytes that are no PNG, and std::invalid_argument for a picture larger
    // than a canvas may be.
    static Canvas DecodePng(const std::vector<std::uint8_t>& png);

  private:
    struct Vertex {
        double x, y, z, r, g, b;
    };
    // The rows [lo, hi] a call may draw, and the colour writes it made there.
    struct Band {
        int lo, hi;
        std::uint64_t writes = 0;
    };
    Band AllRows() const { return {0, height_ - 1}; }
    void Fill(const Point3& a, const Point3& b, const Point3& c, Rgb8 ca, Rgb8 cb, Rgb8 cc, Band& band);
    void FillClipped(const Vertex* v, bool flat, Band& band);
    void FillSnapped(const Vertex& v0, const Vertex& v1, const Vertex& v2, bool flat, Band& band);
    void Line(const Point3& a, const Point3& b, Rgb8 ca, Rgb8 cb, DepthMode mode);
    void Marker(MarkerType type, const Point3& p, Rgb8 colour, DepthMode mode, Band& band);
    void Plot(int x, int y, float z, Rgb8 c, DepthMode mode, std::uint64_t& writes);
    // The rows an item may draw; none when first > last.
    struct RowSpan {
        std::uint16_t first = UINT16_MAX, last = 0;
    };
    // Calls draw(i, band) for each item i in [0, n) whose rows rowsOf(i) meet the band, for bands of rows
    // in parallel, then counts the bands' writes.
    template <class Rows, class Draw>
    void ForBands(std::size_t n, const Rows& rowsOf, const Draw& draw);

    int width_ = 0, height_ = 0;
    Bytes rgb_;
    std::vector<float, PageAllocator<float>> depth_;
    std::uint64_t writes_ = 0;
};

}  // namespace standin
