// The scene's one way of drawing a texture over a rectangle: the state block
// (texturing, blend function, texel colour times the node colour, flat
// shading) and the quad with the whole texture on it.
#pragma once

class TexturedQuad
{
public:
    // How the texel colour meets what lies beneath.
    enum class Blend {
        // Texel colour added in full, its alpha deciding how much beneath remains.
        Over,
        // Texel colour added, nothing beneath removed.
        Add,
    };

    // A rectangle in view units, as drawn (offsets already added).
    struct Edges
    {
        double left = 0.0;
        double top = 0.0;
        double right = 0.0;
        double bottom = 0.0;
    };

    // Turns texturing on with the bound texture, tinted by the colour (white
    // leaves the texels as they are).
    static void begin(Blend blend, double red, double green, double blue);
    // The texture over the whole rectangle: one quad, corners from the top
    // left, clockwise.
    static void draw(const Edges& edges);
    // Turns texturing off again; the blend function stays as set, and the
    // nodes drawn next set their own.
    static void end();
};
