# The vertex-decode pool: the job ring and its workers, the process-wide pool, and the run and commit of a job.
target_sources(mox_ge PRIVATE decode_ring.cpp decode_pool.cpp decode_job_run.cpp)
