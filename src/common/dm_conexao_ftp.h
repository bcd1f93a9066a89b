#pragma once

class TModulos;

// The suite's alternative FTP connection; no flow of the updater reaches it.
class TdmConexaoFTP {
public:
    explicit TdmConexaoFTP(TModulos&) {}
};
