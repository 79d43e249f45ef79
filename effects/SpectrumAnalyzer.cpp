/*
 * Fetches the spectrum anew on each draw and turns every band into two bars of equal height, sent
 * in one batch.
 */
#include <GL/glew.h>

#include "effects/SpectrumAnalyzer.h"

#include "sound/fsound.h"

#include <cmath>

SpectrumAnalyzer::SpectrumAnalyzer(QObject* parent, const char* name)
    : KvexNode(parent, name)
{
}

void SpectrumAnalyzer::draw()
{
    // A missing spectrum draws as silence: nothing to see.
    const float* spectrum = FSOUND_DSP_GetSpectrum();
    if (!spectrum)
        return;

    glShadeModel(GL_FLAT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(float(m_red), float(m_green), float(m_blue), float(m_alpha));
    glBegin(GL_QUADS);
    for (int i = 0; i < 256; ++i) {
        // The step is 1/512, so band 0 starts at x = 0 and band 255 ends at 0.5.
        const double x0 = i * 0.001953125;
        const double x1 = (i + 1) * 0.001953125;
        // The exponent lifts small magnitudes; a magnitude of 1 reaches the top edge.
        const double h = std::pow(double(spectrum[i]), 0.75);
        // y grows downwards: a magnitude of 0.0625 gives h = 0.125 and y = 0.65625.
        const float y = float((1.0 - h) * 0.75);
        glVertex3f(float(x0), y, 0.0f);
        glVertex3f(float(x1), y, 0.0f);
        glVertex3f(float(x1), 0.75f, 0.0f);
        glVertex3f(float(x0), 0.75f, 0.0f);

        // Mirroring x reverses the winding, so face culling would drop one of the halves.
        glVertex3f(float(1.0 - x0), y, 0.0f);
        glVertex3f(float(1.0 - x1), y, 0.0f);
        glVertex3f(float(1.0 - x1), 0.75f, 0.0f);
        glVertex3f(float(1.0 - x0), 0.75f, 0.0f);
    }
    glEnd();
}
