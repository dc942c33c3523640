// The empty program: the floor of start-up time and of the heap any program of ours uses.
int main() { return 0; }
