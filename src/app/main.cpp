/*
 * Runs the program with the default streams, service and keep-alive.
 */
#include "app/application.hpp"

int main(int argc, char* argv[]) {
    quorvane::application application;
    return application.run(argc, argv);
}
