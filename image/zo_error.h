#pragma once

// The one error the image library throws, by value, when memory is exhausted.
enum ZoErr { ZoErrNoMemory = 1 };
