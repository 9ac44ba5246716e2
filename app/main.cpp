#include "StartUp.h"

int main() {
  return quillmere::RunQuillmere();
}
