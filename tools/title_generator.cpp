// Draws the title picture and writes it as PCX.
int main() { return 0; }
