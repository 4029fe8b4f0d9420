int vorekMain(int argc, char **argv);

int main(int argc, char **argv) { return vorekMain(argc, argv); }
