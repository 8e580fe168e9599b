#include "splitter/recog/line_window.h"

#include <cstring>

LineWindow line_window;

namespace {

void read_into(VexReader& file, int k) {
  LineWindow& w = line_window;
  w.length[k] = static_cast<int>(vex_read_line(file, w.line[k], kLineMaxRead));
}

}  // namespace

void window_reset() {
  LineWindow& w = line_window;
  for (int k = 0; k < kWindowLines; ++k) {
    w.line[k] = w.buffer[k];
    w.line[k][0] = 0;
    w.length[k] = 0;
  }
  w.state = WindowState::NotFilled;
}

char* window_advance(VexReader& file) {
  LineWindow& w = line_window;
  if (w.state == WindowState::Holding) {
    w.state = WindowState::Normal;
    return w.line[0];
  }
  if (w.state == WindowState::NotFilled) {
    window_reset();
    for (int k = 1; k < kWindowLines; ++k) read_into(file, k);
    w.state = WindowState::Normal;
  }
  char* old_current = w.line[0];
  for (int k = 0; k < kWindowLines - 1; ++k) {
    w.line[k] = w.line[k + 1];
    w.length[k] = w.length[k + 1];
  }
  w.line[kWindowLines - 1] = old_current;
  read_into(file, kWindowLines - 1);
  return w.length[0] > 0 ? w.line[0] : nullptr;
}

void window_hold() {
  line_window.state = WindowState::Holding;
}

void window_keep_remainder(int n) {
  LineWindow& w = line_window;
  int text_length = static_cast<int>(std::strlen(w.line[0]));
  if (n <= 0 || n >= text_length) return;
  int drop = text_length - n;
  std::memmove(w.line[0], w.line[0] + drop, static_cast<std::size_t>(w.length[0] - drop + 1));
  w.length[0] -= drop;
}

const char* window_line(int k) {
  if (k < 0 || k >= kWindowLines || line_window.line[k] == nullptr) return "";
  return line_window.line[k];
}
