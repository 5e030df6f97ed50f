// bbshost: one BBS node. Commands come with the node itself; this entry knows the ones built.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: bbshost demo DIR | run --dir DIR [--module NAME] | listen --dir DIR | reindex --dir DIR\n");
    return 0;
  }
  std::fprintf(stderr, "bbshost: the local node is not built yet; the command line is: "
                       "bbshost run --dir DIR [--module NAME]\n");
  return 2;
}
