int main() { return 9001; }
