#include <iostream>

int main() {
    std::cerr << "Usage: quorvane.exe <server>" << std::endl;
    return 1;
}
