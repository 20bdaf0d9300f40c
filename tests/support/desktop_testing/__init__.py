"""What the tests that drive real desktop programs share: waiting for a condition, reading the
accessibility tree, making files and private folders, and pressing keys."""
