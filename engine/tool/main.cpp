#include <cstdio>

int main() {
  std::fputs("quillmere-engine: not built yet\n", stderr);
  return 1;
}
