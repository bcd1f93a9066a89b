#pragma once

// Words for the file-system and libzip failures of the archive jobs and the
// downloads. The system's own messages are English, and an administrator
// reads these texts on the errors page.
#include <zip.h>

#include <QString>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/caminhos.h"
#include "platform/machine.h"

using namespace Qt::StringLiterals;

inline QString motivoDoSistema(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        return u"acesso negado"_s;
    }
    if (ec == std::errc::no_such_file_or_directory) return u"o caminho não existe mais"_s;
    if (ec == std::errc::no_space_on_device) return u"não há espaço livre no disco"_s;
    if (ec == std::errc::file_too_large) return u"o arquivo é grande demais para o disco"_s;
    if (ec == std::errc::read_only_file_system) return u"o disco está protegido contra gravação"_s;
    if (ec == std::errc::filename_too_long) return u"o caminho é longo demais"_s;
    if (ec == std::errc::not_a_directory || ec == std::errc::file_exists) {
        return u"já existe um arquivo com esse nome"_s;
    }
    if (ec == std::errc::is_a_directory) return u"já existe um diretório com esse nome"_s;
    if (ec == std::errc::io_error) return u"erro de leitura ou gravação no disco"_s;
    return u"erro %1 do sistema"_s.arg(ec.value());
}

inline QString motivoDoSistema(int codigoErrno) {
    return motivoDoSistema(std::error_code(codigoErrno, std::generic_category()));
}

inline QString textoZip(zip_error_t* erro) {
    return QString::fromLocal8Bit(zip_error_strerror(erro));
}

inline QString textoZip(zip_t* z) {
    return textoZip(zip_get_error(z));
}

// The text of the error code zip_open gives back.
inline QString textoZip(int codigo) {
    zip_error_t erro;
    zip_error_init_with_code(&erro, codigo);
    const QString texto = textoZip(&erro);
    zip_error_fini(&erro);
    return texto;
}

// The file system may still raise where a job does not expect it (a folder
// removed under a walk of the platform, no memory left): the job then fails
// with a text like any other failure instead of ending the stage.
template <typename Tarefa>
QString comFalhasDeArquivo(const plat::Machine& maquina, Tarefa tarefa) {
    try {
        return tarefa();
    } catch (const std::filesystem::filesystem_error& e) {
        return u"Falha ao acessar \"%1\": %2."_s.arg(deStd(maquina.windowsPathOf(e.path1())),
                                                     motivoDoSistema(e.code()));
    } catch (const std::bad_alloc&) {
        return u"Não há memória suficiente para concluir a tarefa."_s;
    }
}
