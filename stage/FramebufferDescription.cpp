/*
 * Describes the framebuffer bound for drawing by querying OpenGL's current state, so the right
 * context must be current and the framebuffer already bound. The binding and multisampling are
 * read first, as they apply to any framebuffer. The attachments follow only for a framebuffer
 * object, each through one helper whose results are then combined.
 */
#include "stage/FramebufferDescription.h"

namespace {

bool canAskAttachments()
{
    // GLEW keeps these entry points as pointers, null where the driver did not supply them, so
    // they are tested before any call.
    return glGetFramebufferAttachmentParameteriv && glGetRenderbufferParameteriv && glBindRenderbuffer;
}

struct Attachment
{
    GLint object = 0;
    QSize size;
    GLenum format = 0;
};

// What is attached at `attachment` of the framebuffer bound for drawing;
// format 0 when nothing is.
Attachment attached(GLenum attachment)
{
    Attachment found;
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    if (type == GL_NONE)
        return found;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &found.object);
    GLint w = 0;
    GLint h = 0;
    GLint format = 0;
    if (type == GL_TEXTURE) {
        GLint previous = 0;
        // The texture must be bound to be asked, so the caller's binding is saved here and
        // restored below.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, GLuint(found.object));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    } else if (type == GL_RENDERBUFFER) {
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(found.object));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    }
    // Otherwise the size stays a default QSize, which counts as empty.
    if (w > 0 && h > 0)
        found.size = QSize(w, h);
    found.format = GLenum(format);
    return found;
}

} // namespace

FramebufferDescription FramebufferDescription::ofDrawFramebuffer()
{
    FramebufferDescription description;
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    description.object = GLuint(bound);
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    description.multisampled = sampleBuffers != 0;
    // The window's own framebuffer has no GL_COLOR_ATTACHMENT0 to ask about; the empty size
    // returned makes KvexWidget::followFramebuffer() use the widget's size.
    if (bound == 0 || !canAskAttachments())
        return description;
    const Attachment colour = attached(GL_COLOR_ATTACHMENT0);
    const Attachment depth = attached(GL_DEPTH_ATTACHMENT);
    const Attachment stencil = attached(GL_STENCIL_ATTACHMENT);
    description.size = colour.size;
    description.make.colour = colour.format != 0 ? colour.format : GLenum(GL_RGBA8);
    description.make.depth = depth.format;
    description.make.stencil = stencil.format;
    // Two missing attachments both have object 0 and would compare equal, hence the format test
    // first.
    description.make.packedDepthStencil = depth.format != 0 && depth.object == stencil.object;
    return description;
}
