// textures.cpp -- texture names and images, their filters, the pixel store and the proxy
//
// WebGL 1 samples a texture whose size is not a power of two only with CLAMP_TO_EDGE and
// no mipmaps, while GL 1.1's default wrap is GL_REPEAT. The demo's images are all powers of
// two (they need nothing); for any other size the WebGL texture is set to clamp and sample
// nearest, and the shader repeats and filters itself (draw.cpp), so the picture is GL's.
#include "layer.h"
#include "scale_image.h"
#include "webgl.h"

#include <GL/glu.h>

namespace {

constexpr int MAX_TEXTURES = 1024;       // names are emscripten's, counted from 1
constexpr GLint GL_DEFAULT_MIN = 0x2702; // GL_NEAREST_MIPMAP_LINEAR: incomplete with one level

struct Texture {
    GLuint webgl;      // the WebGL texture behind the name
    int width, height; // of level 0; 0 before an image
    GLint min_filter = GL_DEFAULT_MIN;
    GLint mag_filter = GL_LINEAR;
};

struct Textures {
    Texture table[MAX_TEXTURES];
    GLuint bound;    // the name bound to GL_TEXTURE_2D
    int proxy_width; // what the last proxy upload was accepted at, 0 if refused
    GLint unpack_alignment = 4;
    GLint pack_alignment = 4;
    GLint max_size; // WebGL's, asked once
};

Textures textures;

bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

bool wraps_in_shader(const Texture& t) {
    return !power_of_two(t.width) || !power_of_two(t.height);
}

GLint max_size() {
    if (textures.max_size == 0) {
        emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textures.max_size);
    }
    return textures.max_size;
}

// Name 0 is GL's default texture; WebGL has none, so it gets a texture object of its own
// the first time it is bound.
Texture& entry(GLuint name) {
    Texture& t = textures.table[name < MAX_TEXTURES ? name : 0];
    if (t.webgl == 0) {
        if (name == 0) {
            emscripten_glGenTextures(1, &t.webgl);
            if (textures.bound == 0) {
                emscripten_glBindTexture(GL_TEXTURE_2D, t.webgl);
            }
        } else {
            t.webgl = name;
        }
    }
    return t;
}

// Sends the filters as WebGL must have them: the ones set for a power-of-two size, nearest
// and clamped for any other (the shader then filters and repeats).
void send_sampling(const Texture& t) {
    const bool shader = t.width > 0 && wraps_in_shader(t);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                               shader ? ES_NEAREST : t.min_filter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                               shader ? ES_NEAREST : t.mag_filter);
    const GLint wrap = shader ? ES_CLAMP_TO_EDGE : 0x2901; // GL_REPEAT
    emscripten_glTexParameteri(GL_TEXTURE_2D, ES_TEXTURE_WRAP_S, wrap);
    emscripten_glTexParameteri(GL_TEXTURE_2D, ES_TEXTURE_WRAP_T, wrap);
}

} // namespace

TextureUse textures_use(bool texturing_enabled) {
    const Texture& t = textures.table[textures.bound < MAX_TEXTURES ? textures.bound : 0];
    // Complete: an image, and a minifying filter that needs no mipmaps.
    const bool complete = t.width > 0 && (t.min_filter == GL_LINEAR || t.min_filter == ES_NEAREST);
    TextureUse use{};
    use.textured = texturing_enabled && complete;
    use.wrap_in_shader = use.textured && wraps_in_shader(t);
    use.linear = t.mag_filter == GL_LINEAR;
    use.width = t.width;
    use.height = t.height;
    return use;
}

extern "C" {

void glGenTextures(GLsizei n, GLuint* names) {
    emscripten_glGenTextures(n, names);
}

void glBindTexture(GLenum, GLuint name) {
    if (name == textures.bound) {
        return;
    }
    vertices_flush();
    textures.bound = name;
    emscripten_glBindTexture(GL_TEXTURE_2D, entry(name).webgl);
}

// A proxy is accepted up to WebGL's largest size, which GL_MAX_TEXTURE_SIZE also answers:
// what the layer says it takes, WebGL takes.
void glTexImage2D(GLenum target, GLint level, GLint, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels) {
    const bool valid = level == 0 && border == 0 && format == GL_RGB && type == GL_UNSIGNED_BYTE &&
                       width >= 0 && height >= 0 && width <= max_size() && height <= max_size();
    if (target == GL_PROXY_TEXTURE_2D) {
        textures.proxy_width = valid ? width : 0;
        return;
    }
    if (!valid) {
        return;
    }
    vertices_flush();
    Texture& t = entry(textures.bound);
    t.width = width;
    t.height = height;
    emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                            pixels);
    send_sampling(t);
}

void glTexParameteri(GLenum, GLenum pname, GLint param) {
    Texture& t = entry(textures.bound);
    GLint& field = pname == GL_TEXTURE_MIN_FILTER ? t.min_filter : t.mag_filter;
    if (pname != GL_TEXTURE_MIN_FILTER && pname != GL_TEXTURE_MAG_FILTER) {
        return;
    }
    if (field != param) {
        vertices_flush();
        field = param;
        send_sampling(t);
    }
}

void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    if (pname != GL_TEXTURE_WIDTH) {
        return;
    }
    if (level != 0) {
        *params = 0;
    } else if (target == GL_PROXY_TEXTURE_2D) {
        *params = textures.proxy_width;
    } else {
        *params = entry(textures.bound).width;
    }
}

// Rows of 1, 2, 4 or 8 bytes' alignment; the layer's gluScaleImage reads both.
void glPixelStorei(GLenum pname, GLint param) {
    if (param != 1 && param != 2 && param != 4 && param != 8) {
        return;
    }
    if (pname == GL_UNPACK_ALIGNMENT) {
        textures.unpack_alignment = param;
    } else if (pname == GL_PACK_ALIGNMENT) {
        textures.pack_alignment = param;
    } else {
        return;
    }
    emscripten_glPixelStorei(pname, param);
}

void glGetIntegerv(GLenum pname, GLint* params) {
    if (pname == GL_MAX_TEXTURE_SIZE) {
        *params = max_size();
    }
}

} // extern "C"

// The input is read with the unpack alignment and the output written with the pack
// alignment, as GLU reads them from GL. RGB bytes only: the demo scales nothing else.
extern "C" GLint gluScaleImage(GLenum format, GLint in_width, GLint in_height, GLenum in_type,
                               const void* in, GLint out_width, GLint out_height, GLenum out_type,
                               GLvoid* out) {
    if (format != GL_RGB || in_type != GL_UNSIGNED_BYTE || out_type != GL_UNSIGNED_BYTE) {
        return GLU_INVALID_ENUM;
    }
    if (in_width < 0 || in_height < 0 || out_width < 0 || out_height < 0) {
        return GLU_INVALID_VALUE;
    }
    if (in_width == 0 || in_height == 0 || out_width == 0 || out_height == 0) {
        return 0;
    }
    scale_image_rgb(in_width, in_height, textures.unpack_alignment,
                    static_cast<const std::uint8_t*>(in), out_width, out_height,
                    textures.pack_alignment, static_cast<std::uint8_t*>(out));
    return 0;
}
