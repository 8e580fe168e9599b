#include "splitter/cli/sanitize_name.h"

#include <gtest/gtest.h>

#include "splitter/cli/path_split.h"

namespace vex {
namespace {

TEST(SanitizeName, CutsLowersAndReplaces) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"IBM", "ibm"},
      {"F:DL/E", "f_dl_e"},
      {"My File", "my"},
      {"QX2ZZZ@QX3YYY", "qx2zzz"},
      {" lead", "xxxxxx"},
      {"@x", "xxxxxx"},
      {"a<b>c=d,e'f;g:h*i?j&k[l]m{n}o|p^q(r)s/t.u\\v\"w~x+y",
       "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r_s_t_u_v_w_x_y"},
      {std::string("a\tb\x7f"
                   "c\xe4",
                   6),
       "a_b_c_"},
      {"ok-name_1!", "ok-name_1!"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    sanitize_name(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(SplitPath, GivesDirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"/mail/code/prog.003", "/mail/code/", "prog", ".003"},
      {"verylongname.text", "", "verylong", ".tex"},
      {"dir/", "dir/", "", ""},
      {"noext", "", "noext", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

}  // namespace
}  // namespace vex
