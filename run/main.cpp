// Entry point: the run driver.
int main() { return 0; }
