/* A model writer as a flow engine would have one: the mesh and the bed
 * first, then each time step as it is computed, flushed to disk at once so
 * that the viewer can open the file while the run goes on. The "flow" is a
 * level rising over a valley that slopes down to the east.
 *
 *     writeModelStepByStep output.krm [steps] [--every SECONDS] [--pause-in-step N
 *                          [--resume-when FILE]]
 *
 * -h or --help prints this usage. --every waits that long after each step, as a model computing the next
 * would; a viewer can follow the file meanwhile. --pause-in-step writes
 * step N's time only, syncs and waits to be killed: a run stopped in the
 * middle of a step. With --resume-when it waits instead until FILE exists,
 * then writes the step's stage and goes on: a run slow inside one step.
 *
 * See docs/FILE-FORMAT.md for the layout. */
#include <netcdf.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define NX 21                    /* points across, west to east */
#define NY 11                    /* points along, south to north */
#define NPOINTS (NX * NY)
#define NVOLUMES (2 * (NX - 1) * (NY - 1))
#define CELL 25.0                /* metres between points */
#define X0 431250.0              /* projected coordinates of the south-west */
#define Y0 5762500.0             /* corner (metres, e.g. a UTM zone) */
#define DT 300.0                 /* seconds between stored steps */
#define DRY -9999.0f             /* the stage's fill value: a dry point */

/* Stops the program with netCDF's words for a failed call. */
static void check(int status, const char* what)
{
    if (status == NC_NOERR) return;
    fprintf(stderr, "writeModelStepByStep: %s: %s\n", what, nc_strerror(status));
    exit(1);
}

static float bedHeight(int i, int j)
{
    return 12.0f - 0.4f * (float)i + 0.05f * (float)((i * 7 + j * 3) % 5);
}

static void sleepFor(double seconds)
{
    struct timespec left;
    left.tv_sec = (time_t)seconds;
    left.tv_nsec = (long)((seconds - (double)left.tv_sec) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

int main(int argc, char** argv)
{
    const char* output = 0;
    const char* stepsText = 0;
    double every = 0.0;
    int pauseStep = -1;
    const char* resumeWhen = 0;
    for (int a = 1; a < argc; ++a)
    {
        char* end = 0;
        if (strcmp(argv[a], "-h") == 0 || strcmp(argv[a], "--help") == 0)
        {
            printf("usage: %s output.krm [steps] [--every SECONDS] [--pause-in-step N]\n", argv[0]);
            return 0;
        }
        if (strcmp(argv[a], "--every") == 0 && a + 1 < argc)
        {
            every = strtod(argv[++a], &end);
            if (*end != '\0' || !(every >= 0.0 && every <= 3600.0))
            {
                fprintf(stderr, "writeModelStepByStep: --every takes 0 to 3600 seconds\n");
                return 1;
            }
        }
        else if (strcmp(argv[a], "--pause-in-step") == 0 && a + 1 < argc)
        {
            pauseStep = (int)strtol(argv[++a], &end, 10);
            if (*end != '\0' || pauseStep < 0) pauseStep = -2;
        }
        else if (strcmp(argv[a], "--resume-when") == 0 && a + 1 < argc) resumeWhen = argv[++a];
        else if (!output) output = argv[a];
        else if (!stepsText) stepsText = argv[a];
        else output = 0, a = argc;
    }
    if (!output || pauseStep == -2 || (resumeWhen && pauseStep < 0))
    {
        fprintf(stderr, "usage: %s output.krm [steps] [--every SECONDS] [--pause-in-step N [--resume-when FILE]]\n",
                argv[0]);
        return 1;
    }
    int steps = stepsText ? atoi(stepsText) : 12;
    if (steps < 1 || steps > 100000)
    {
        fprintf(stderr, "writeModelStepByStep: steps must be 1 to 100000\n");
        return 1;
    }

    /* 64-bit offsets: a classic file that may grow past 2 GiB. */
    int ncid;
    check(nc_create(output, NC_CLOBBER | NC_64BIT_OFFSET, &ncid), output);

    int volumesDim, verticesDim, pointsDim, timeDim;
    check(nc_def_dim(ncid, "number_of_volumes", NVOLUMES, &volumesDim), "number_of_volumes");
    check(nc_def_dim(ncid, "number_of_vertices", 3, &verticesDim), "number_of_vertices");
    check(nc_def_dim(ncid, "number_of_points", NPOINTS, &pointsDim), "number_of_points");
    /* The record dimension: it grows by one with every step written. */
    check(nc_def_dim(ncid, "number_of_timesteps", NC_UNLIMITED, &timeDim), "number_of_timesteps");

    int xVar, yVar, zVar, volumesVar, timeVar, stageVar;
    int cornerDims[2] = {volumesDim, verticesDim};
    int stageDims[2] = {timeDim, pointsDim};
    check(nc_def_var(ncid, "x", NC_DOUBLE, 1, &pointsDim, &xVar), "x");
    check(nc_def_var(ncid, "y", NC_DOUBLE, 1, &pointsDim, &yVar), "y");
    check(nc_def_var(ncid, "z", NC_FLOAT, 1, &pointsDim, &zVar), "z");
    check(nc_def_var(ncid, "volumes", NC_INT, 2, cornerDims, &volumesVar), "volumes");
    check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &timeDim, &timeVar), "time");
    check(nc_def_var(ncid, "stage", NC_FLOAT, 2, stageDims, &stageVar), "stage");

    const char* units = "seconds since 2024-06-01 06:00:00";
    check(nc_put_att_text(ncid, timeVar, "units", 33, units), "time units");
    check(nc_put_att_text(ncid, xVar, "units", 1, "m"), "x units");
    check(nc_put_att_text(ncid, yVar, "units", 1, "m"), "y units");
    check(nc_put_att_text(ncid, zVar, "units", 1, "m"), "z units");
    check(nc_put_att_text(ncid, stageVar, "units", 1, "m"), "stage units");
    float dry = DRY;
    check(nc_put_att_float(ncid, stageVar, "_FillValue", NC_FLOAT, 1, &dry), "stage fill value");
    check(nc_enddef(ncid), "enddef");

    /* The mesh: point p = j * NX + i; two triangles a cell, each with its
     * corners counter-clockwise seen from above. */
    static double x[NPOINTS], y[NPOINTS];
    static float z[NPOINTS], stage[NPOINTS];
    static int volumes[NVOLUMES][3];
    for (int j = 0; j < NY; ++j)
        for (int i = 0; i < NX; ++i)
        {
            int p = j * NX + i;
            x[p] = X0 + CELL * i;
            y[p] = Y0 + CELL * j;
            z[p] = bedHeight(i, j);
        }
    int v = 0;
    for (int j = 0; j + 1 < NY; ++j)
        for (int i = 0; i + 1 < NX; ++i)
        {
            int a = j * NX + i, b = a + 1, c = a + NX, d = c + 1;
            volumes[v][0] = a; volumes[v][1] = b; volumes[v][2] = d; ++v;
            volumes[v][0] = a; volumes[v][1] = d; volumes[v][2] = c; ++v;
        }
    check(nc_put_var_double(ncid, xVar, x), "x values");
    check(nc_put_var_double(ncid, yVar, y), "y values");
    check(nc_put_var_float(ncid, zVar, z), "z values");
    check(nc_put_var_int(ncid, volumesVar, &volumes[0][0]), "volumes values");
    check(nc_sync(ncid), "sync");

    /* One step at a time: its time and its stage row, then a sync, so that
     * the file on disk always holds the steps written so far, whole. */
    for (int t = 0; t < steps; ++t)
    {
        float level = 5.0f + 8.0f * (float)(t + 1) / (float)steps;   /* over all the bed at the end */
        for (int p = 0; p < NPOINTS; ++p) stage[p] = level > z[p] ? level : DRY;

        size_t start[2] = {(size_t)t, 0};
        size_t count[2] = {1, NPOINTS};
        double seconds = DT * t;
        check(nc_put_vara_double(ncid, timeVar, start, count, &seconds), "time of a step");
        if (t == pauseStep)
        {
            /* The record is begun, its stage at the fill value. */
            check(nc_sync(ncid), "sync");
            if (!resumeWhen) for (;;) pause();
            while (access(resumeWhen, F_OK) != 0) sleepFor(0.01);
        }
        check(nc_put_vara_float(ncid, stageVar, start, count, stage), "stage of a step");
        check(nc_sync(ncid), "sync");
        if (every > 0.0 && t + 1 < steps) sleepFor(every);
    }

    check(nc_close(ncid), "close");
    return 0;
}
