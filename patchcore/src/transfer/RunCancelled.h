// Thrown inside the engine once the program has asked it to stop: it carries
// the worker out of the run without a message or a report.
#pragma once

class RunCancelled {};
