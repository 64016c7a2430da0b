// Events VamorProbe.dll reports to the program that loads it.
#pragma once

enum ProbeEvent {
  kProbeContextCreated = 1,          // a context was allocated (its address)
  kProbeContextRefused = 2,          // the program made a context allocation fail
  kProbeContextReleased = 3,         // a context other than the default one was freed
  kProbeDefaultContextReleased = 4,  // the default context was freed (its address)
};
