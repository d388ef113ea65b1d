#include "IGraphicsEditorDelegate.h"

namespace iplug {
namespace igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate() = default;

}  // namespace igraphics
}  // namespace iplug
