// The stand-in host program. (Not yet implemented.)
int main() { return 2; }
