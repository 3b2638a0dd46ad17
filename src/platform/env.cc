#include "platform/env.h"

namespace taly {

Status ReadFileToString(Env* env, const std::string& path, std::string* data) {
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  data->clear();
  std::string chunk;
  while (true) {
    s = file->Read(64 * 1024, &chunk);
    if (!s.ok() || chunk.empty()) return s;
    data->append(chunk);
  }
}

}  // namespace taly
