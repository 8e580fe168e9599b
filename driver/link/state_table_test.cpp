// The state table against an independent copy of it, written as text the way the link
// procedure is documented: one row per event, one "action next-state" cell per state.
#include "driver/link/state_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const char* const kReference = R"(
| Ev | 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 |
|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|
| 0 | J 0 | D 1 | N 2 | J 3 | F 4 | F 4 | F 6 | H 7 | F 8 | H 9 | H 10 | F 11 | H 12 | H 13 | F 8 | H 15 |
| 1 | D 0 | D 1 | D 2 | D 3 | A 4 | A 4 | A 6 | B 7 | A 8 | B 9 | B 10 | A 11 | B 12 | B 13 | A 8 | B 15 |
| 2 | J 0 | D 1 | N 2 | J 3 | F 4 | F 5 | F 6 | H 7 | F 4 | H 7 | H 10 | F 6 | H 10 | H 13 | F 5 | H 13 |
| 3 | D 0 | D 1 | D 2 | D 3 | D 4 | D 5 | D 6 | D 7 | D 4 | D 7 | D 10 | D 6 | D 10 | D 13 | D 5 | D 13 |
| 4 | J 0 | D 1 | N 2 | J 3 | F 8 | F 14 | F 11 | H 9 | F 8 | H 9 | H 12 | F 11 | H 12 | H 15 | F 14 | H 15 |
| 5 | D 0 | D 1 | D 2 | D 3 | D 8 | D 14 | D 11 | D 9 | D 8 | D 9 | D 12 | D 11 | D 12 | D 15 | D 14 | D 15 |
| 6 | K 4 | K 4 | K 4 | K 0 | K 4 | K 4 | K 4 | K 7 | K 4 | K 7 | K 7 | K 4 | K 7 | K 7 | K 4 | K 4 |
| 7 | J 0 | J 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 | K 0 |
| 8 | D 0 | D 1 | D 2 | D 3 | D 4 | D 5 | D 4 | D 7 | D 4 | D 7 | D 7 | D 4 | D 7 | D 13 | D 5 | D 13 |
| 9 | D 0 | D 1 | D 2 | D 3 | D 8 | D 14 | D 8 | D 9 | D 8 | D 9 | D 9 | D 8 | D 9 | D 15 | D 14 | D 15 |
| 10 | D 0 | D 4 | D 2 | D 0 | D 4 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 |
| 11 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 | D 0 |
| 12 | D 0 | D 1 | L 1 | D 3 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 | L 1 |
| 13 | D 0 | D 1 | D 2 | D 3 | B 7 | B 13 | B 10 | D 7 | B 9 | D 9 | D 10 | B 12 | D 12 | D 13 | B 15 | D 15 |
| 14 | D 0 | D 1 | D 2 | D 3 | D 4 | D 5 | D 6 | A 4 | D 8 | A 8 | A 6 | D 11 | A 11 | A 5 | D 14 | A 14 |
| 15 | D 0 | L 1 | N 2 | M 3 | E 6 | E 6 | E 6 | G 10 | E 11 | G 12 | G 10 | E 11 | G 12 | G 10 | E 11 | G 10 |
| 16 | D 0 | L 1 | N 2 | M 3 | E 6 | E 6 | D 6 | G 10 | E 11 | G 12 | D 10 | D 11 | D 12 | G 10 | E 11 | G 10 |
| 17 | D 0 | D 1 | D 2 | D 3 | C 5 | D 5 | D 6 | B 7 | C 14 | B 9 | D 10 | D 11 | D 12 | B 13 | D 14 | B 15 |
| 18 | J 0 | D 1 | N 2 | J 3 | I 5 | I 5 | I 6 | H 7 | I 14 | H 9 | H 10 | I 11 | H 12 | H 13 | I 14 | H 15 |
)";

TEST(StateTable, EveryCellMatchesTheReference) {
  std::istringstream in(kReference);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0 || line.rfind("| Ev", 0) == 0) continue;
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, '|');  // before the first bar
    std::getline(cells, cell, '|');
    int event = std::stoi(cell);
    ASSERT_EQ(event, rows) << line;
    for (int state = 0; state < kStateCount; ++state) {
      ASSERT_TRUE(std::getline(cells, cell, '|')) << "row " << event << " ends early";
      std::istringstream parts(cell);
      char action = 0;
      int next = -1;
      parts >> action >> next;
      const StateCell& got = state_table[event][state];
      EXPECT_EQ(static_cast<char>('A' + static_cast<int>(got.action)), action)
          << "action of event " << event << " in state " << state;
      EXPECT_EQ(got.next, next) << "next state of event " << event << " in state " << state;
    }
    ++rows;
  }
  EXPECT_EQ(rows, kEventCount);
}

}  // namespace
