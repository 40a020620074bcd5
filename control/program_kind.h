#pragma once
// The programs that carry the control library; each one's copy differs a little (fallback
// texts, which checks it may relax), so callers say which they are.

namespace zv {

enum class ProgramKind { Manager, Service, InstallManager, DeployTool };

}  // namespace zv
