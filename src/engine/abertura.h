#pragma once

class TModulos;

// What the main window does each time it is shown: the program's own name
// check, the first log lines, the leftovers of a self-replacement, the
// working folders, and the start of the verification. False when the name
// check failed and the program must end.
bool preparaAbertura(TModulos& m);
