// Entry point of the presentation.
int main() { return 0; }
