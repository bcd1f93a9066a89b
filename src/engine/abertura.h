#pragma once

class TModulos;

// What the main window does each time it is shown: the program's own name
// check, the first log lines, the leftovers of a self-replacement, the
// working folders, and the start of the verification. False when the name
// check failed and the program must end.
bool preparaAbertura(TModulos& m);

// The start every use of the program shares, an update or a restore: the
// first log lines, the program's own name check (false, after its box, when
// it fails and the program must end) and the window's title and emptied
// counters.
bool iniciaJanelaDoAtualizador(TModulos& m);
