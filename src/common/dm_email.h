#pragma once

class TModulos;

// The suite's e-mail module; no flow of the updater reaches it.
class TdmEmail {
public:
    explicit TdmEmail(TModulos&) {}
};
