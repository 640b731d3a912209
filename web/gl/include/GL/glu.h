/* glu.h -- the two GLU calls the demo makes, as the web build's GL (web/gl) provides them. */
#ifndef WEBGL11_GLU_H
#define WEBGL11_GLU_H

#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GLU_INVALID_ENUM 100900
#define GLU_INVALID_VALUE 100901

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
GLint gluScaleImage(GLenum format, GLint wIn, GLint hIn, GLenum typeIn, const void* dataIn,
                    GLint wOut, GLint hOut, GLenum typeOut, GLvoid* dataOut);

#ifdef __cplusplus
}
#endif

#endif
