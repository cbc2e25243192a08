/*
 * Checks that a headless context is current as soon as it is created, so GL calls work at once,
 * and that it has the core profile.
 */
#include "gfx/gl/context.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace ombrel::gfx::gl {
namespace {

TEST(HeadlessContext, GivesACurrentCoreContext) {
    std::string error;
    auto context = Context::CreateHeadless(error);
    ASSERT_NE(context, nullptr) << error;
    EXPECT_GE(context->version(), 33);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace ombrel::gfx::gl
