/* The end-to-end scenarios: each sets up its devices, drives the library through its exports
 * and checks what reached the simulated cameras, the log file and the live filter objects. */
#ifndef HARROWLENSIO_E2E_SCENARIOS_H
#define HARROWLENSIO_E2E_SCENARIOS_H

typedef struct Scenario {
  const char* name;
  void (*run)(void);
  const char* stdoutText; /* the process's whole standard output, CR LF text */
} Scenario;

/* Ends with a null name. */
extern const Scenario kScenarios[];

/* Another program on the shared camera of the scenario another_program: it enumerates and
 * triggers a focus. 0 when both calls answered as they should. */
int RunOtherProgram(void);

#endif /* HARROWLENSIO_E2E_SCENARIOS_H */
