// A controller program of the other std::string ABI: the stand-in host's
// operations, exported, and nothing else. scripts/unit-check only reads it.
int main() { return 0; }
