#pragma once

// Which side of a file's changes a staging diff shows.
enum class DiffSourceType { workingTree, staged };
