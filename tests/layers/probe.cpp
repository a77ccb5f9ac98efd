// A file of one layer that includes one header, named by the build: the tests in this folder
// build it against a layer's library to see which headers that layer can reach.
#include QUORVANE_PROBE_HEADER

int quorvane_layer_probe() { return 0; }
