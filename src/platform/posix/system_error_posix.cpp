#include <array>
#include <cerrno>
#include <utility>

#include "platform/posix/last_error.h"

namespace plat {

namespace {

// The emulated computer speaks Brazilian Portuguese: these are the texts
// Windows in that language gives for the codes the platform reports.
constexpr std::array<std::pair<std::uint32_t, const char*>, 24> kMessages = {{
    {kErrorSuccess, "A operação foi concluída com êxito."},
    {kErrorFileNotFound, "O sistema não pode encontrar o arquivo especificado."},
    {kErrorPathNotFound, "O sistema não pode encontrar o caminho especificado."},
    {kErrorTooManyOpenFiles, "O sistema não pode abrir o arquivo."},
    {kErrorAccessDenied, "Acesso negado."},
    {kErrorNotEnoughMemory,
     "Não há armazenamento suficiente disponível para processar este comando."},
    {kErrorNotSameDevice,
     "O sistema não pode mover o arquivo para uma unidade de disco diferente."},
    {kErrorWriteProtect, "A mídia está protegida contra gravação."},
    {kErrorGenFailure, "Um dispositivo conectado ao sistema não está funcionando."},
    {kErrorSharingViolation,
     "O processo não pode acessar o arquivo porque ele está sendo usado por outro processo."},
    {kErrorFileExists, "O arquivo existe."},
    {kErrorInvalidParameter, "O parâmetro está incorreto."},
    {kErrorDiskFull, "Não há espaço suficiente no disco."},
    {kErrorInvalidName,
     "A sintaxe do nome do arquivo, do nome do diretório ou do rótulo do volume está incorreta."},
    {kErrorDirNotEmpty, "O diretório não está vazio."},
    {kErrorAlreadyExists, "Não é possível criar um arquivo já existente."},
    {kErrorFilenameTooLong, "O nome do arquivo ou a extensão é muito grande."},
    {kErrorServiceRequestTimeout,
     "O serviço não respondeu à requisição de início ou controle em tempo hábil."},
    {kErrorServiceAlreadyRunning, "Uma instância do serviço já está em execução."},
    {kErrorServiceDoesNotExist, "O serviço especificado não existe como serviço instalado."},
    {kErrorServiceCannotAcceptControl,
     "O serviço não pode aceitar mensagens de controle no momento."},
    {kErrorServiceNotActive, "O serviço não foi iniciado."},
    {kErrorIoDevice,
     "Não foi possível executar a solicitação devido a um erro de dispositivo de E/S."},
    {kErrorNoAssociation,
     "Nenhum aplicativo está associado ao arquivo especificado para esta operação."},
}};

// Each thread has its own last error, as on Windows, where the system keeps it
// per thread: this slot is that part of the emulated system, not program state.
thread_local std::uint32_t tLastError = kErrorSuccess;

}  // namespace

void setLastSystemError(std::uint32_t code) {
    tLastError = code;
}

std::uint32_t systemCodeOf(const std::error_code& error) {
    if (!error) return kErrorSuccess;
    // Here the system's category is errno as well. A full quota is a full
    // disk to the user, as Windows says of it.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return error.value() == EDQUOT ? kErrorDiskFull : windowsCodeForErrno(error.value());
    }
    return 0;
}

std::uint32_t notFoundCodeFor(const std::filesystem::path& host) {
    std::error_code ec;
    return std::filesystem::is_directory(host.parent_path(), ec) ? kErrorFileNotFound
                                                                 : kErrorPathNotFound;
}

SystemError lastSystemError() {
    return {tLastError, systemMessage(tLastError)};
}

std::string systemMessage(std::uint32_t code) {
    for (const auto& [known, text] : kMessages) {
        if (known == code) return text;
    }
    return {};
}

}  // namespace plat
